import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Glintmere

// One capture of the compact list: a small picture, its time and its app under it;
// clicking it (or Enter on the current cell) opens it in the viewer.
Item {
    id: cell

    required property var capture // a cell of CaptureGridRows: sliceId, imageUrl, time, appName, windowTitle
    required property SliceListModel captures
    property bool current: false

    signal activated(var sliceId)

    readonly property real pictureHeight: Math.round(width * 9 / 16)
    readonly property bool loaded: image.status === Image.Ready

    implicitHeight: pictureHeight + caption.implicitHeight + 12

    Rectangle {
        id: card
        anchors.fill: parent
        // Square corners: the software renderer draws a rounded, bordered rectangle
        // far slower than a plain one, and a screen of the grid holds dozens.
        color: cell.palette.base
        border.width: 1
        border.color: cell.palette.mid
    }

    Image {
        id: image
        x: card.border.width
        y: card.border.width
        width: cell.width - 2 * card.border.width
        height: cell.pictureHeight - card.border.width
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        // Decoded at about the drawn size already: filtering the last pixel of scale
        // at every frame of a scroll costs the software renderer more than it shows.
        smooth: false
        // Decoded at the drawn width, never at the capture's full size.
        sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
        // None in a hidden window (closed to the tray): decoded again on showing.
        source: cell.width > 0 && cell.Window.visibility !== Window.Hidden ? cell.capture.imageUrl : ""
    }

    // Until the picture is in, a plain slot: cheaper to make than a busy indicator,
    // and the grid makes a row of cells at every step of a scroll.
    Rectangle {
        anchors.fill: image
        visible: !cell.loaded
        color: cell.palette.alternateBase
    }

    Column {
        id: caption
        x: 6
        y: cell.pictureHeight + 4
        width: cell.width - 12

        // Plain texts, not Labels: dozens of cells are made as the grid scrolls.
        Text {
            objectName: "cellTime"
            width: parent.width
            color: cell.palette.text
            font.bold: true
            text: cell.capture.time
        }
        Text {
            objectName: "cellApp"
            width: parent.width
            color: cell.palette.text
            elide: Text.ElideRight
            textFormat: Text.PlainText
            opacity: 0.75
            // Always one line, so that every row of the grid has one height.
            text: cell.capture.appName.length > 0 ? cell.capture.appName : " "
        }
    }

    // The capture's own actions, on a right click, a long press or the menu key. The
    // menu is made when it is asked for, not with each cell.
    function openMenu() {
        menuComponent.createObject(cell).popup(0, cell.pictureHeight)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                cell.openMenu()
            else
                cell.activated(cell.capture.sliceId)
        }
        onPressAndHold: cell.openMenu()
    }

    Component {
        id: menuComponent

        Menu {
            id: captureMenu
            objectName: "captureMenu"
            onClosed: destroy()

            MenuItem {
                objectName: "deleteCaptureItem"
                text: qsTr("Delete capture")
                onTriggered: cell.captures.store.deleteCapture(cell.capture.sliceId)
            }
        }
    }

    // The keyboard's capture: drawn over the card, so that the cell keeps its size.
    Rectangle {
        anchors.fill: parent
        visible: cell.current
        color: "transparent"
        border.width: 3
        border.color: cell.palette.highlight
    }
}
