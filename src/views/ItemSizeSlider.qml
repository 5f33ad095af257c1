import QtQuick
import QtQuick.Controls

// The thumbnail size control, at the right end of a bar.
Rectangle {
    id: bar

    property real size: 250

    implicitHeight: slider.implicitHeight + 12
    color: Qt.rgba(palette.window.r, palette.window.g, palette.window.b, 0.92)

    Rectangle {
        width: parent.width
        height: 1
        color: bar.palette.mid
    }

    Slider {
        id: slider
        objectName: "sizeSlider"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        from: 100
        to: 500
        value: bar.size
        Accessible.name: qsTr("Thumbnail size")
        onMoved: bar.size = value
    }
}
