import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Glintmere

// One capture at the full width of the list.
Item {
    id: row

    required property var sliceId
    required property url imageUrl
    required property SliceListModel captures

    readonly property bool loaded: image.status === Image.Ready && image.implicitWidth > 0

    // Until the image is known, a screen-shaped slot keeps the list from jumping.
    implicitHeight: loaded ? width * image.implicitHeight / image.implicitWidth : width * 9 / 16

    Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        // Decoded at the drawn width, never at the capture's full size.
        sourceSize.width: Math.ceil(row.width * Screen.devicePixelRatio)
        source: row.width > 0 ? row.imageUrl : ""
        visible: row.loaded
    }

    // The capture's own actions, on a right click or a long press.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => captureMenu.popup()
        onPressAndHold: captureMenu.popup()
    }

    Menu {
        id: captureMenu
        objectName: "captureMenu"

        MenuItem {
            objectName: "deleteCaptureItem"
            text: qsTr("Delete capture")
            onTriggered: row.captures.store.deleteCapture(row.sliceId)
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: !row.loaded
        visible: running
    }

    Component.onCompleted: captures.printTags(sliceId)
}
