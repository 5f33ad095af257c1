import QtQuick
import QtQuick.Controls
import Glintmere

// Segmented control choosing how the record is browsed.
Row {
    id: picker

    property int mode: ViewMode.Seconds
    signal chosen(int mode)

    Accessible.name: qsTr("Display Mode")
    spacing: 0

    Repeater {
        model: [
            { mode: ViewMode.Seconds, title: "Seconds", symbol: "photo" },
            { mode: ViewMode.Days, title: "Days", symbol: "tablecells" }
        ]
        delegate: Button {
            required property var modelData
            objectName: "segment" + modelData.title
            text: modelData.title
            icon.name: SymbolIcons.iconName(modelData.symbol)
            // Not checkable: the selection follows `mode`, whoever changes it.
            checked: picker.mode === modelData.mode
            onClicked: picker.chosen(modelData.mode)
        }
    }
}
