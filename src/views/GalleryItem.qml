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
    // The monitors of the record: with several, the export asks which one's movie.
    property var monitors: []

    // The user asked to delete this day; the gallery confirms first.
    signal deleteRequested()
    // The picture was clicked, or Enter or Space pressed on it: the viewer opens the
    // day's newest capture.
    signal opened()

    readonly property alias thumbnail: thumbnail

    width: size
    spacing: 6

    GalleryImage {
        id: thumbnail
        objectName: "dayThumbnail"
        anchors.horizontalCenter: parent.horizontalCenter
        size: item.size
        source: item.imageUrl
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Open the newest capture of %1").arg(dateLabel.text)
        Accessible.onPressAction: item.opened()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                item.opened()
                event.accepted = true
            }
        }

        TapHandler {
            // Focused as well, so that the way back from the viewer finds this day.
            onTapped: {
                thumbnail.forceActiveFocus()
                item.opened()
            }
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        // The keyboard's day.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: thumbnail.activeFocus
            radius: 10
            color: "transparent"
            border.width: 3
            border.color: item.palette.highlight
        }
    }

    Label {
        id: dateLabel
        objectName: "dateLabel"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        // Wrapped rather than cut at small sizes; the gallery measures its cells on
        // the longest date, so no entry grows past its cell.
        wrapMode: Text.WordWrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.bold: true
        text: item.dayStart.toLocaleDateString(Qt.locale(), Locale.LongFormat)
    }

    Label {
        objectName: "countLabel"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
        opacity: 0.75
        text: qsTr("%1 screenshots captured").arg(item.captureCount)
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        // Narrower than the buttons with their words, they show their icons only (the
        // words stay their tooltips and accessible names).
        readonly property bool iconsOnly: item.size < 190

        Button {
            objectName: "exportButton"
            display: buttons.iconsOnly ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
            width: buttons.iconsOnly ? height + 6 : implicitWidth
            ToolTip.visible: buttons.iconsOnly && hovered
            ToolTip.text: text
            text: "Export"
            icon.name: SymbolIcons.iconName("square.and.arrow.up")
            icon.color: palette.buttonText
            onClicked: item.monitors.length > 1 ? monitorMenu.popup(this, 0, height) : ExportRequest.requestDay(item.dayStart)

            Menu {
                id: monitorMenu
                objectName: "exportMonitorMenu"
                Repeater {
                    model: item.monitors
                    MenuItem {
                        required property int modelData
                        objectName: "exportMonitor" + modelData
                        text: qsTr("Monitor %1").arg(modelData)
                        onTriggered: ExportRequest.requestDay(item.dayStart, modelData)
                    }
                }
            }
        }

        Button {
            objectName: "deleteDayButton"
            display: buttons.iconsOnly ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
            width: buttons.iconsOnly ? height + 6 : implicitWidth
            ToolTip.visible: buttons.iconsOnly && hovered
            ToolTip.text: text
            text: qsTr("Delete day")
            icon.name: SymbolIcons.iconName("trash")
            icon.color: palette.buttonText
            onClicked: item.deleteRequested()
        }
    }
}
