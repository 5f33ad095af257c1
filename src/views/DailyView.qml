import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// One entry per local calendar day with captures, newest day first, in a grid of
// columns exactly `itemSize` wide with 40 points between columns and rows. The arrow
// keys move between days and Enter or Space opens the one with the keyboard's focus.
FocusScope {
    id: gallery

    required property CaptureStore store
    required property string searchText
    property real itemSize: 250
    // What the gallery says while it has no day (MatchCount).
    property string emptyMessage: qsTr("No captures yet.")

    readonly property int spacing: 40
    readonly property int padding: 16
    readonly property real availableWidth: Math.max(0, width - 2 * padding)
    readonly property int columns: Math.max(1, Math.floor((availableWidth + spacing) / (itemSize + spacing)))
    readonly property alias count: days.count

    // A day's thumbnail was clicked: its newest capture (matching the search).
    signal captureOpened(var sliceId)

    clip: true

    // The day the keyboard starts from: the focused one, else the first in sight.
    function keyDay() {
        return grid.currentIndex >= 0 ? grid.currentIndex
                                      : grid.indexAt(grid.cellWidth / 2, grid.contentY + grid.topMargin + 1)
    }

    function focusDay(index) {
        grid.currentIndex = index
        grid.positionViewAtIndex(index, GridView.Contain)
        const cell = grid.itemAtIndex(index)
        if (cell)
            cell.entry.thumbnail.forceActiveFocus()
    }

    Keys.onPressed: event => {
        const from = keyDay()
        if (from < 0)
            return
        let to = from
        switch (event.key) {
        case Qt.Key_Left: to = from - 1; break
        case Qt.Key_Right: to = from + 1; break
        case Qt.Key_Up: to = from - gallery.columns; break
        case Qt.Key_Down:
            // From the row above the last one, down to the last day even where the
            // column below is empty.
            to = Math.floor(from / gallery.columns) < Math.floor((grid.count - 1) / gallery.columns)
                    ? Math.min(grid.count - 1, from + gallery.columns) : from
            break
        case Qt.Key_Home: to = 0; break
        case Qt.Key_End: to = grid.count - 1; break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            // Reached only while no thumbnail has the focus: the first day in sight.
            if (grid.itemAtIndex(from))
                gallery.captureOpened(grid.itemAtIndex(from).newestSliceId)
            event.accepted = true
            return
        default:
            return
        }
        // The first key only picks a day: the one in sight.
        if (grid.currentIndex < 0 || to < 0 || to >= grid.count)
            to = from
        gallery.focusDay(to)
        event.accepted = true
    }

    DayListModel {
        id: days
        store: gallery.store
        searchText: gallery.searchText
    }

    // Measures an entry, so that every grid cell is as tall as one.
    GalleryItem {
        id: probe
        visible: false
        size: gallery.itemSize
        // The longest English date (weekday and month), and a large count.
        dayStart: new Date(2026, 8, 30)
        captureCount: 17280
        imageUrl: ""
    }

    GridView {
        id: grid
        objectName: "dayGrid"
        // A cell holds an entry and the 40-point gap after it; the grid reaches one
        // gap past the right padding so that the last column needs no trailing gap.
        x: gallery.padding
        width: gallery.availableWidth + gallery.spacing
        anchors.top: parent.top
        anchors.bottom: sizeBar.top
        topMargin: gallery.padding
        leftMargin: Math.max(0, (gallery.availableWidth - gallery.columns * gallery.itemSize
                                 - (gallery.columns - 1) * gallery.spacing) / 2)
        bottomMargin: gallery.padding
        cellWidth: gallery.columns === 1 && gallery.itemSize > gallery.availableWidth
                   ? width : gallery.itemSize + gallery.spacing
        cellHeight: probe.implicitHeight + gallery.spacing
        model: days
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: scrollBar
        focus: true
        // No day is current until the keyboard or a click picks one, as in the list.
        currentIndex: -1
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        // Tab from the grid itself (no day focused) goes to the day in sight rather
        // than back to the window's first control.
        Keys.onTabPressed: event => {
            const day = gallery.keyDay()
            if (day >= 0)
                gallery.focusDay(day)
            event.accepted = day >= 0
        }

        delegate: Item {
            id: cell
            required property int index
            required property date dayStart
            required property int captureCount
            required property url imageUrl
            required property var newestSliceId
            readonly property alias entry: entry
            width: grid.cellWidth
            height: grid.cellHeight

            GalleryItem {
                id: entry
                size: gallery.itemSize
                dayStart: cell.dayStart
                captureCount: cell.captureCount
                imageUrl: cell.imageUrl
                monitors: gallery.store.monitorNumbers
                onDeleteRequested: gallery.confirmDeleteDay(dayStart, captureCount)
                onOpened: gallery.captureOpened(cell.newestSliceId)
            }

            // Tab reaches thumbnails too: the grid follows the one focused.
            Connections {
                target: entry.thumbnail
                function onActiveFocusChanged() {
                    if (entry.thumbnail.activeFocus) {
                        grid.currentIndex = cell.index
                        grid.positionViewAtIndex(cell.index, GridView.Contain)
                    }
                }
            }
        }
    }

    // Asks before a whole day goes, naming the day and how many captures it holds.
    function confirmDeleteDay(dayStart, count) {
        gallery.store.deletion.askDeleteDay(dayStart, count)
    }

    Connections {
        target: gallery.store ? gallery.store.deletion : null
        function onDayQuestion(dayStart, count) {
            deleteDayDialog.dayStart = dayStart
            deleteDayDialog.count = count
            deleteDayDialog.open()
        }
    }

    Dialog {
        id: deleteDayDialog
        objectName: "deleteDayDialog"
        property date dayStart: new Date()
        property int count: 0
        anchors.centerIn: parent
        width: Math.min(480, gallery.width - 40)
        modal: true
        title: qsTr("Delete day")
        onAccepted: gallery.store.deleteDay(dayStart)

        // In a layout, the question's height settles when the layout is polished: a
        // wrapped label sized straight from the dialog's width makes the dialog's
        // implicit height depend on itself through its title bar whenever it resizes.
        ColumnLayout {
            width: deleteDayDialog.availableWidth

            Label {
                objectName: "deleteDayQuestion"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: gallery.store ? gallery.store.deletion.question(deleteDayDialog.count,
                          deleteDayDialog.dayStart.toLocaleDateString(Qt.locale(), Locale.LongFormat)) : ""
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelDeleteDay"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmDeleteDay"
                text: qsTr("Delete")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    ScrollBar {
        id: scrollBar
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: sizeBar.top
        policy: ScrollBar.AlwaysOn
    }

    Label {
        objectName: "emptyGalleryLabel"
        anchors.centerIn: grid
        width: Math.min(implicitWidth, gallery.width - 48)
        visible: days.count === 0
        opacity: 0.7
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: gallery.emptyMessage
    }

    ItemSizeSlider {
        id: sizeBar
        objectName: "itemSizeBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        size: gallery.itemSize
        onSizeChanged: gallery.itemSize = size
    }
}
