import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Window
import Glintmere

// A square thumbnail of one capture, letterboxed on a rounded tint.
Item {
    id: thumbnail

    property url source
    property real size: 250

    readonly property bool loaded: image.status === Image.Ready

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(thumbnail.palette.windowText.r, thumbnail.palette.windowText.g,
                       thumbnail.palette.windowText.b, 0.08)
    }

    Image {
        id: image
        objectName: "picture"
        anchors.centerIn: parent
        // Fitted into the square here, not with PreserveAspectFit: with that fill mode
        // Qt decodes the picture with its shorter side at the bound (a 1920x1080
        // capture came out 455x256 for a 256 square); stretched, the decode stays
        // inside the square both ways.
        readonly property real fit: implicitWidth > 0 && implicitHeight > 0
                                    ? Math.min(thumbnail.size / implicitWidth, thumbnail.size / implicitHeight) : 0
        width: implicitWidth * fit
        height: implicitHeight * fit
        smooth: true
        asynchronous: true
        // Decoded near the drawn size, in steps so that dragging the size slider
        // does not decode every thumbnail again at each pixel.
        readonly property int decodeEdge: Math.ceil(thumbnail.size * Screen.devicePixelRatio / 64) * 64
        sourceSize: Qt.size(decodeEdge, decodeEdge)
        // A hidden window (closed to the tray) keeps no decoded picture: it is
        // decoded again when the window is shown.
        source: thumbnail.Window.visibility !== Window.Hidden ? thumbnail.source : ""
        visible: thumbnail.loaded
    }

    IconImage {
        anchors.centerIn: parent
        visible: !thumbnail.loaded
        name: SymbolIcons.iconName("questionmark.folder.fill")
        sourceSize: Qt.size(40, 40)
        color: "green"
    }
}
