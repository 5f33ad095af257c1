import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// What a deletion just removed, and the way back while it can still be taken back
// (also Ctrl+Z). It goes when the deletion is carried out.
Pane {
    id: bar

    property PendingDeletion deletion: null

    visible: deletion !== null && deletion.shown
    padding: 10
    leftPadding: 16

    background: Rectangle {
        radius: 6
        color: "#f0303030"
        border.color: "#60ffffff"
    }

    RowLayout {
        spacing: 16

        Label {
            objectName: "undoMessage"
            Layout.maximumWidth: 560
            elide: Text.ElideRight
            color: "white"
            text: bar.deletion ? bar.deletion.message : ""
        }

        Button {
            objectName: "undoDeletion"
            visible: bar.deletion !== null && bar.deletion.canUndo
            text: qsTr("Undo")
            onClicked: bar.deletion.undo()
        }
    }

    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: bar.deletion !== null && bar.deletion.canUndo
        onActivated: bar.deletion.undo()
    }
}
