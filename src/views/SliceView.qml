import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Glintmere

// One capture at the full width of the list, on a card headed by its time;
// clicking it (or Enter on the current row) opens it in the viewer.
Item {
    id: row

    required property var sliceId
    required property url imageUrl
    required property date timestamp
    required property string dayTitle
    required property bool startsDay
    required property string appName // the window in front, escaped; empty where unknown
    required property string windowTitle
    required property int monitor // 1 the primary
    required property SliceListModel captures
    property bool current: false
    // Whether the record has several monitors, so that the row says which it shows.
    property bool showsMonitor: false

    signal activated(var sliceId)

    readonly property bool loaded: image.status === Image.Ready && image.implicitWidth > 0
    readonly property real pictureWidth: Math.max(0, width - 2 * card.border.width)

    implicitHeight: header.height + pictureHeight + 2 * card.border.width
    // Until the image is known, a screen-shaped slot keeps the list from jumping.
    readonly property real pictureHeight: loaded ? pictureWidth * image.implicitHeight / image.implicitWidth
                                                 : pictureWidth * 9 / 16

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 6
        color: row.palette.base
        border.width: 1
        border.color: row.palette.mid
    }

    // The time, and the day at the first row of each day (its newest capture). One
    // line either way: a row's height never changes with what is above it.
    Row {
        id: header
        x: 10
        y: card.border.width
        height: timeLabel.implicitHeight + 12
        spacing: 12

        Label {
            objectName: "rowDay"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.startsDay
            font.bold: true
            text: row.dayTitle
        }
        Label {
            id: timeLabel
            objectName: "rowTime"
            anchors.verticalCenter: parent.verticalCenter
            font.bold: !row.startsDay
            opacity: row.startsDay ? 0.75 : 1
            text: row.timestamp.toLocaleTimeString(Qt.locale(), "HH:mm:ss")
        }
        Label {
            objectName: "rowMonitor"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.showsMonitor
            opacity: 0.75
            text: qsTr("Monitor %1").arg(row.monitor)
        }
        Label {
            objectName: "rowWindow"
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            // The rest of the header's line; a long title is cut, never wrapped.
            width: Math.max(0, Math.min(implicitWidth, row.width - x - 2 * header.x))
            elide: Text.ElideRight
            textFormat: Text.PlainText
            opacity: 0.75
            text: row.appName.length > 0 && row.windowTitle.length > 0
                  ? qsTr("%1 — %2").arg(row.appName).arg(row.windowTitle)
                  : row.appName + row.windowTitle
        }
    }

    Image {
        id: image
        x: card.border.width
        y: header.y + header.height
        width: row.pictureWidth
        height: row.pictureHeight
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        // Decoded at the drawn width, never at the capture's full size.
        sourceSize.width: Math.ceil(row.pictureWidth * Screen.devicePixelRatio)
        // None in a hidden window (closed to the tray): decoded again on showing.
        source: row.width > 0 && row.Window.visibility !== Window.Hidden ? row.imageUrl : ""
        visible: row.loaded
    }

    // The capture's own actions, on a right click, a long press or the menu key.
    function openMenu() {
        captureMenu.popup(header.x, header.y + header.height)
    }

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
        anchors.centerIn: image
        running: !row.loaded
        visible: running
    }

    // The keyboard's row: drawn over the card, so that the row keeps its size.
    Rectangle {
        anchors.fill: parent
        visible: row.current
        radius: card.radius
        color: "transparent"
        border.width: 3
        border.color: row.palette.highlight
    }

    TapHandler {
        onTapped: row.activated(row.sliceId)
    }

    Component.onCompleted: captures.printTags(sliceId)
}
