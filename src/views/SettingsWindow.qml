import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The settings, one section after another.
ApplicationWindow {
    id: settingsWindow

    required property StorageSettings storage

    title: qsTr("Glintmere Settings")
    width: 520
    height: 420
    minimumWidth: 360
    minimumHeight: 280

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 20

            Item { implicitHeight: 4 }

            StorageSection {
                objectName: "storageSection"
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                storage: settingsWindow.storage
            }
        }
    }

    onVisibleChanged: if (visible) storage.refresh()
}
