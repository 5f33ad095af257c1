import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// Shown instead of the main window when the store cannot be opened, or while a damaged
// one is rebuilt: why, where, and the choices. Closing it is quitting.
ApplicationWindow {
    id: dialog

    required property StoreProblem problem

    title: problem.title
    width: 620
    height: Math.max(320, content.implicitHeight + 2 * content.anchors.margins)
    minimumWidth: 420
    visible: true

    onClosing: close => {
        if (problem.rebuilding)
            close.accepted = false
        else
            problem.quit()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 12
            Image {
                Layout.alignment: Qt.AlignTop
                source: "qrc:/glintmere/tray/warning.svg"
                sourceSize: Qt.size(40, 40)
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.bold: true
                font.pointSize: Qt.application.font.pointSize * 1.2
                text: dialog.problem.heading
            }
        }

        Label {
            objectName: "reasonLabel"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.problem.reason
        }

        Label {
            objectName: "pathLabel"
            Layout.fillWidth: true
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            opacity: 0.8
            text: qsTr("Store: %1").arg(dialog.problem.path)
        }

        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.problem.advice
        }

        Label {
            objectName: "progressLabel"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: dialog.problem.rebuildError.length > 0 ? qsTr("The store was not rebuilt: %1").arg(dialog.problem.rebuildError)
                                                         : dialog.problem.progress
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: dialog.problem.rebuilding
            visible: running
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Button {
                objectName: "openFolderButton"
                text: qsTr("Show Folder")
                enabled: !dialog.problem.rebuilding
                onClicked: dialog.problem.openFolder()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "quitButton"
                text: qsTr("Quit")
                enabled: !dialog.problem.rebuilding
                onClicked: dialog.problem.quit()
            }
            Button {
                objectName: "rebuildButton"
                text: qsTr("Rebuild from Capture Files")
                highlighted: true
                enabled: !dialog.problem.rebuilding && dialog.problem.path.length > 0
                onClicked: dialog.problem.rebuild()
            }
        }
    }
}
