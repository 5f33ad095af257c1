pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Glintmere

// One entry per local calendar day with captures, newest day first, in a grid of
// columns exactly `itemSize` wide with 40 points between columns and rows.
Item {
    id: gallery

    required property CaptureStore store
    required property string searchText
    property real itemSize: 250

    readonly property int spacing: 40
    readonly property int padding: 16
    readonly property real availableWidth: Math.max(0, width - 2 * padding)
    readonly property int columns: Math.max(1, Math.floor((availableWidth + spacing) / (itemSize + spacing)))
    readonly property alias count: days.count

    clip: true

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
        dayStart: new Date()
        captureCount: 1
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

        delegate: Item {
            required property date dayStart
            required property int captureCount
            required property url imageUrl
            width: grid.cellWidth
            height: grid.cellHeight

            GalleryItem {
                size: gallery.itemSize
                dayStart: parent.dayStart
                captureCount: parent.captureCount
                imageUrl: parent.imageUrl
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
        anchors.centerIn: grid
        visible: days.count === 0
        opacity: 0.7
        text: gallery.searchText.length > 0 ? qsTr("No day has captures matching this search.")
                                            : qsTr("No captures yet.")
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
