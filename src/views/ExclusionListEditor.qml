import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// One exclusion list: each entry editable in place or removed, and a field to add one.
ColumnLayout {
    id: editor

    required property TextListModel list
    property string heading
    property string placeholder

    spacing: 4

    Label {
        text: editor.heading
        font.bold: true
    }

    Repeater {
        model: editor.list
        delegate: RowLayout {
            required property int index
            required property string text
            Layout.fillWidth: true

            TextField {
                objectName: "entry"
                Layout.fillWidth: true
                text: parent.text
                // A refused edit (empty, or already listed) shows the entry as it is.
                onEditingFinished: if (!editor.list.replace(parent.index, text)) text = parent.text
            }
            ToolButton {
                objectName: "removeEntry"
                text: qsTr("Remove")
                display: AbstractButton.IconOnly
                icon.name: SymbolIcons.iconName("minus.circle")
                icon.color: palette.buttonText
                onClicked: editor.list.remove(parent.index)
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: newEntry
            objectName: "newEntry"
            Layout.fillWidth: true
            placeholderText: editor.placeholder
            onAccepted: if (editor.list.append(text)) text = ""
        }
        Button {
            objectName: "addEntry"
            text: qsTr("Add")
            enabled: newEntry.text.trim().length > 0
            onClicked: if (editor.list.append(newEntry.text)) newEntry.text = ""
        }
    }
}
