import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// Shown while the store opens on its own thread and takes its time (an older store
// migrating): what is happening and how far it has come.
ApplicationWindow {
    id: window

    required property StoreOpening opening

    objectName: "storeOpeningWindow"
    title: qsTr("Glintmere")
    width: 420
    height: content.implicitHeight + 2 * content.anchors.margins
    visible: true

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            objectName: "openingLabel"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: window.opening.text
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 100
            indeterminate: window.opening.percent < 0
            value: Math.max(0, window.opening.percent)
        }
    }
}
