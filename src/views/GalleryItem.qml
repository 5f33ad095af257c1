import QtQuick
import QtQuick.Controls
import Glintmere

// One day of the gallery: its newest capture, the date, how many captures, and
// the export of that day.
Column {
    id: item

    required property date dayStart
    required property int captureCount
    required property url imageUrl
    property real size: 250

    // The user asked to delete this day; the gallery confirms first.
    signal deleteRequested()
    // The picture was clicked: the viewer opens the day's newest capture.
    signal opened()

    width: size
    spacing: 6

    GalleryImage {
        objectName: "dayThumbnail"
        anchors.horizontalCenter: parent.horizontalCenter
        size: item.size
        source: item.imageUrl

        TapHandler {
            onTapped: item.opened()
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    Label {
        objectName: "dateLabel"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        font.bold: true
        text: item.dayStart.toLocaleDateString(Qt.locale(), Locale.LongFormat)
    }

    Label {
        objectName: "countLabel"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        opacity: 0.75
        text: qsTr("%1 screenshots captured").arg(item.captureCount)
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Button {
            objectName: "exportButton"
            text: "Export"
            icon.name: SymbolIcons.iconName("square.and.arrow.up")
            icon.color: palette.buttonText
            onClicked: ExportRequest.requestDay(item.dayStart)
        }

        Button {
            objectName: "deleteDayButton"
            text: qsTr("Delete day")
            icon.name: SymbolIcons.iconName("trash")
            icon.color: palette.buttonText
            onClicked: item.deleteRequested()
        }
    }
}
