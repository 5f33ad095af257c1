import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The browsing screen: the record newest first, as single captures or as days,
// filtered by the search field; the toolbar switches mode and capture.
Page {
    id: view

    required property Brisel engine
    required property CaptureStore store

    // Whether the toolbar offers the settings window (the application has one).
    property bool canOpenSettings: false
    signal settingsRequested()

    readonly property alias controller: controller
    readonly property string windowTitle: controller.windowTitle
    readonly property string windowSubtitle: controller.subtitle
    readonly property bool viewingCapture: captureViewer.visible

    // Opens one capture in the viewer over the list or gallery, which stay as they
    // are underneath (scroll position, search) for the way back.
    function openCapture(sliceId) {
        if (!sliceId)
            return
        captureViewer.visible = true
        captureViewer.open(sliceId)
    }

    function closeCapture() {
        captureViewer.visible = false
        // Its pictures (the shown one and the neighbours decoded ahead) go with it.
        captureViewer.viewer.close()
        if (content.item)
            content.item.forceActiveFocus()
    }

    // Deletes the last `seconds` (the toolbar and the tray); a span longer than a few
    // minutes asks first, naming the span and its count.
    function deleteRecent(seconds) {
        view.store.deletion.deleteRecentAsking(seconds)
    }

    Connections {
        target: view.store ? view.store.deletion : null
        function onRecentQuestion(seconds, count) {
            deleteRecentDialog.seconds = seconds
            deleteRecentDialog.count = count
            deleteRecentDialog.open()
        }
    }

    SearchController {
        id: controller
        engine: view.engine
        viewedCapture: captureViewer.visible ? captureViewer.viewer.title : ""
    }

    MatchCount {
        id: matchCount
        store: view.store
        searchText: controller.query
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 12

            DisplayModePicker {
                objectName: "modePicker"
                mode: controller.mode
                onChosen: mode => controller.mode = mode
            }

            ToolButton {
                id: toggleBrisel
                objectName: "toggleBrisel"
                text: "Toggle Brisel"
                enabled: !view.engine || view.engine.isOn || view.engine.blockedReason.length === 0
                display: AbstractButton.IconOnly
                readonly property bool recording: view.engine && view.engine.isOn && !view.engine.isPaused
                icon.name: SymbolIcons.iconName(recording ? "pause.fill" : "play.fill")
                icon.color: palette.buttonText
                ToolTip.visible: hovered
                ToolTip.text: recording ? qsTr("Capturing: press to pause")
                                        : view.engine && view.engine.isPaused ? view.engine.pauseText + qsTr(": press to capture now")
                                                                              : qsTr("Paused: press to capture")
                onClicked: controller.toggleEngine()
            }

            ToolButton {
                objectName: "pauseMenuButton"
                text: qsTr("Pause for a while")
                enabled: toggleBrisel.enabled
                display: AbstractButton.IconOnly
                icon.name: SymbolIcons.iconName("chevron.down")
                icon.color: palette.buttonText
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: pauseMenu.open()

                Menu {
                    id: pauseMenu
                    objectName: "pauseMenu"
                    y: parent.height

                    MenuItem {
                        objectName: "pauseShort"
                        text: qsTr("Pause for 5 minutes")
                        onTriggered: view.engine.pauseFor(5)
                    }
                    MenuItem {
                        objectName: "pauseHour"
                        text: qsTr("Pause for 1 hour")
                        onTriggered: view.engine.pauseFor(60)
                    }
                    MenuItem {
                        objectName: "pauseDay"
                        text: qsTr("Pause until tomorrow")
                        onTriggered: view.engine.pauseUntilTomorrow()
                    }
                    MenuItem {
                        objectName: "resumeNow"
                        text: qsTr("Resume now")
                        enabled: view.engine && view.engine.isPaused
                        onTriggered: view.engine.resume()
                    }
                }
            }

            ToolButton {
                objectName: "deleteRecentButton"
                text: qsTr("Delete recent captures")
                display: AbstractButton.IconOnly
                icon.name: SymbolIcons.iconName("trash")
                icon.color: palette.buttonText
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: deleteRecentMenu.open()

                Menu {
                    id: deleteRecentMenu
                    objectName: "deleteRecentMenu"
                    y: parent.height

                    MenuItem {
                        objectName: "deleteLast5Minutes"
                        text: qsTr("Delete the last 5 minutes")
                        onTriggered: view.deleteRecent(5 * 60)
                    }
                    MenuItem {
                        objectName: "deleteLastHour"
                        text: qsTr("Delete the last hour")
                        onTriggered: view.deleteRecent(60 * 60)
                    }
                    MenuItem {
                        objectName: "deleteLastDay"
                        text: qsTr("Delete the last day")
                        onTriggered: view.deleteRecent(24 * 60 * 60)
                    }
                }
            }

            Label {
                objectName: "pauseLabel"
                // Why capture holds off: the user's pause (until when), a disk almost full.
                visible: text.length > 0
                text: view.engine ? view.engine.pauseText : ""
                font.bold: true
                color: palette.highlight
            }

            Label {
                objectName: "subtitleLabel"
                Layout.fillWidth: true
                elide: Text.ElideMiddle
                opacity: 0.8
                text: controller.subtitle
            }

            ToolButton {
                objectName: "settingsButton"
                visible: view.canOpenSettings
                text: qsTr("Settings")
                display: AbstractButton.IconOnly
                icon.name: SymbolIcons.iconName("gearshape")
                icon.color: palette.buttonText
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: view.settingsRequested()
            }

            Label {
                objectName: "matchCountLabel"
                visible: text.length > 0
                opacity: 0.8
                text: matchCount.countText
            }

            // The apps of the record; the first entry is every app.
            ComboBox {
                id: appPicker
                objectName: "appPicker"
                Layout.preferredWidth: 180
                visible: view.store.appNames.length > 0
                model: [qsTr("All apps")].concat(view.store.appNames)
                currentIndex: controller.appFilter.length > 0 ? view.store.appNames.indexOf(controller.appFilter) + 1 : 0
                onActivated: index => controller.appFilter = index > 0 ? view.store.appNames[index - 1] : ""
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Show the captures of one app (or type app:NAME)")
            }

            // The monitors of the record, where it has several; the first entry is every one.
            ComboBox {
                id: monitorPicker
                objectName: "monitorPicker"
                Layout.preferredWidth: 150
                visible: view.store.monitorNumbers.length > 1
                model: view.store.monitorChoices
                currentIndex: view.store.monitorNumbers.indexOf(controller.monitorFilter) + 1
                onActivated: index => controller.monitorFilter = index > 0 ? view.store.monitorNumbers[index - 1] : 0
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Show the captures of one monitor (or type monitor:N)")
            }

            TextField {
                id: searchField
                objectName: "searchField"
                Layout.preferredWidth: 280
                placeholderText: qsTr("Search")
                selectByMouse: true
                onTextChanged: controller.searchText = text
            }
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        visible: !captureViewer.visible
        focus: true
        // A new gallery each time the days mode is entered.
        sourceComponent: controller.mode === ViewMode.Days ? dailyComponent
                       : controller.mode === ViewMode.Compact ? compactComponent : secondsComponent
        // The keys go to the new list or gallery, not to the mode button just pressed;
        // typing in the search field goes on undisturbed.
        onLoaded: if (!searchField.activeFocus) item.forceActiveFocus()
    }

    Component {
        id: secondsComponent

        ListView {
            id: list
            objectName: "secondsList"
            clip: true
            spacing: 8
            topMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            model: SliceListModel {
                id: slices
                store: view.store
                searchText: controller.query
            }

            // A list showing its newest capture keeps showing the newest as captures
            // arrive; one scrolled into the past stays where the user left it (by
            // itself the view would keep the old rows in place and push the new one
            // out of sight above them) and counts the new ones on a button.
            // Whether it shows the newest is read from where the top row lies, not
            // from atYBeginning: rows whose heights change as their pictures load
            // move the view's origin, and a first page read while the view has no
            // size yet makes it lay out from the second page, leaving the origin
            // tens of thousands of pixels above a contentY that never moved.
            property bool followingNewest: true
            property int newCaptures: 0
            property bool positioning: false

            function showsNewest() {
                const first = itemAtIndex(0)
                return count === 0 || (first !== null && first.y >= contentY - 1)
            }
            function toNewest() {
                positioning = true
                // Lays the rows out again from the first; that leaves its top margin
                // out of sight.
                positionViewAtBeginning()
                contentY = originY - topMargin
                positioning = false
                followingNewest = true
                newCaptures = 0
            }
            function keepFollowing() {
                if (followingNewest)
                    toNewest()
            }
            onContentYChanged: {
                // Moves of a view not yet laid out (no row in sight, not even at its
                // middle: the top may fall between two rows) are not the user's.
                if (positioning || height <= 0
                        || (itemAt(width / 2, contentY + topMargin + 1) === null && itemAt(width / 2, contentY + height / 2) === null))
                    return
                followingNewest = showsNewest()
                if (followingNewest)
                    newCaptures = 0
            }
            onHeightChanged: Qt.callLater(keepFollowing)
            onWidthChanged: Qt.callLater(keepFollowing)
            // No row is current until the keyboard picks one: the view would otherwise
            // follow the first row it showed down the list as newer ones arrive, and
            // scroll back to it after every new search.
            currentIndex: -1
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false

            // The row the keyboard starts from: the current one, else the first in sight.
            function keyRow() {
                return currentIndex >= 0 ? currentIndex : indexAt(width / 2, contentY + topMargin + 1)
            }
            Keys.onPressed: event => {
                let row = -1
                if (event.key === Qt.Key_Down)
                    row = currentIndex < 0 ? keyRow() : Math.min(count - 1, currentIndex + 1)
                else if (event.key === Qt.Key_Up)
                    row = currentIndex < 0 ? keyRow() : Math.max(0, currentIndex - 1)
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    view.openCapture(slices.sliceIdAt(keyRow()))
                    event.accepted = true
                    return
                } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    const item = itemAtIndex(keyRow())
                    if (item)
                        item.openMenu()
                    event.accepted = true
                    return
                } else {
                    return
                }
                if (row >= 0) {
                    currentIndex = row
                    positionViewAtIndex(row, ListView.Contain)
                }
                event.accepted = true
            }

            Connections {
                target: slices
                function onModelReset() {
                    list.currentIndex = -1
                    list.followingNewest = true
                    Qt.callLater(list.keepFollowing)
                }
                function onRowsInserted(parent, first, last) {
                    if (list.followingNewest) {
                        // A later page is read while the view lays out: positioned
                        // after that layout, not inside it.
                        if (first === 0)
                            list.toNewest()
                        else
                            Qt.callLater(list.keepFollowing)
                    } else if (first === 0) {
                        list.newCaptures += last - first + 1
                    }
                }
            }

            Button {
                objectName: "newCapturesButton"
                // Over the list, not in its content: it stays in sight as the list scrolls.
                parent: list
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 12
                z: 1
                visible: list.newCaptures > 0
                text: list.newCaptures === 1 ? qsTr("1 new capture") : qsTr("%1 new captures").arg(list.newCaptures)
                icon.name: SymbolIcons.iconName("chevron.up")
                icon.color: palette.buttonText
                onClicked: list.toNewest()
            }

            delegate: SliceView {
                required property int index
                width: ListView.view.width - 24
                x: 12
                captures: slices
                current: ListView.isCurrentItem
                showsMonitor: view.store.monitorNumbers.length > 1
                onActivated: id => {
                    list.currentIndex = index
                    view.openCapture(id)
                }
            }

            add: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
            }
            displaced: Transition {
                NumberAnimation { property: "y"; duration: 200 }
            }

            Label {
                objectName: "emptyListLabel"
                parent: list
                anchors.centerIn: parent
                width: Math.min(implicitWidth, list.width - 48)
                visible: list.count === 0
                opacity: 0.7
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: matchCount.emptyMessage
            }
        }
    }

    Component {
        id: compactComponent

        ListView {
            id: grid
            objectName: "compactList"
            clip: true
            topMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            readonly property real cellSpacing: 8
            // What an unused cell of a short row shows.
            readonly property var noCell: ({ sliceId: 0, imageUrl: "", time: "", appName: "", windowTitle: "" })
            reuseItems: true
            readonly property real cellWidth: (width - 24 - (rows.columns - 1) * cellSpacing) / rows.columns

            model: CaptureGridRows {
                id: rows
                columns: Math.max(1, Math.floor((grid.width - 24 + grid.cellSpacing) / (200 + grid.cellSpacing)))
                captures: SliceListModel {
                    id: compactSlices
                    store: view.store
                    searchText: controller.query
                }
            }

            // As the full rows do: a grid showing its newest capture keeps showing the
            // newest as captures arrive; one scrolled into the past stays and counts
            // the new ones on a button (the cells of a day's rows move on by one).
            property bool followingNewest: true
            property int newCaptures: 0
            property bool positioning: false
            // The keyboard's capture, by id: its place in the rows moves as captures arrive.
            property var currentId: 0

            function showsNewest() {
                const first = itemAtIndex(0)
                return count === 0 || (first !== null && first.y >= contentY - 1)
            }
            function toNewest() {
                positioning = true
                positionViewAtBeginning()
                contentY = originY - topMargin
                positioning = false
                followingNewest = true
                newCaptures = 0
            }
            function keepFollowing() {
                if (followingNewest)
                    toNewest()
            }
            onContentYChanged: {
                if (positioning || height <= 0
                        || (itemAt(width / 2, contentY + topMargin + 1) === null && itemAt(width / 2, contentY + height / 2) === null))
                    return
                followingNewest = showsNewest()
                if (followingNewest)
                    newCaptures = 0
            }
            onHeightChanged: Qt.callLater(keepFollowing)
            onWidthChanged: Qt.callLater(keepFollowing)
            currentIndex: -1
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false

            // The capture the keyboard starts from: the current one, else the first in sight.
            function keyCapture() {
                const current = rows.captureOfId(currentId)
                if (current >= 0)
                    return current
                return rows.firstCaptureFrom(Math.max(0, indexAt(width / 2, contentY + topMargin + 1)))
            }
            Keys.onPressed: event => {
                const from = keyCapture()
                const fresh = rows.captureOfId(currentId) < 0
                let to = -1
                if (event.key === Qt.Key_Right)
                    to = fresh ? from : rows.captureMovedFrom(from, 1, 0)
                else if (event.key === Qt.Key_Left)
                    to = fresh ? from : rows.captureMovedFrom(from, -1, 0)
                else if (event.key === Qt.Key_Down)
                    to = fresh ? from : rows.captureMovedFrom(from, 0, 1)
                else if (event.key === Qt.Key_Up)
                    to = fresh ? from : rows.captureMovedFrom(from, 0, -1)
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    view.openCapture(compactSlices.sliceIdAt(from))
                    event.accepted = true
                    return
                } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    const item = itemAtIndex(rows.rowOfCapture(from))
                    if (item)
                        item.openMenuOf(compactSlices.sliceIdAt(from))
                    event.accepted = true
                    return
                } else {
                    return
                }
                if (to >= 0) {
                    currentId = compactSlices.sliceIdAt(to)
                    positionViewAtIndex(rows.rowOfCapture(to), ListView.Contain)
                }
                event.accepted = true
            }

            Connections {
                target: rows
                function onModelReset() {
                    grid.currentId = 0
                    grid.followingNewest = true
                    Qt.callLater(grid.keepFollowing)
                }
                function onRowsInserted(parent, first, last) {
                    if (grid.followingNewest)
                        Qt.callLater(grid.keepFollowing)
                }
                function onCapturesArrivedAtTop(arrived) {
                    if (grid.followingNewest)
                        Qt.callLater(grid.keepFollowing)
                    else
                        grid.newCaptures += arrived
                }
            }

            Button {
                objectName: "newCapturesButton"
                parent: grid
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 12
                z: 1
                visible: grid.newCaptures > 0
                text: grid.newCaptures === 1 ? qsTr("1 new capture") : qsTr("%1 new captures").arg(grid.newCaptures)
                icon.name: SymbolIcons.iconName("chevron.up")
                icon.color: palette.buttonText
                onClicked: grid.toNewest()
            }

            delegate: Item {
                id: gridRow
                required property bool heading
                required property string dayTitle
                required property var cells

                required property int index
                width: ListView.view.width - 24
                x: 12
                height: heading ? dayLabel.implicitHeight + 16 : cellRow.height + grid.cellSpacing
                Component.onCompleted: rows.rowShown(index)
                ListView.onReused: rows.rowShown(index)

                function openMenuOf(sliceId) {
                    for (let i = 0; i < cellRepeater.count; ++i) {
                        const cell = cellRepeater.itemAt(i)
                        if (cell && cell.used && cell.capture.sliceId === sliceId)
                            cell.openMenu()
                    }
                }

                Label {
                    id: dayLabel
                    objectName: "rowDay"
                    visible: gridRow.heading
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    font.bold: true
                    text: gridRow.dayTitle
                }

                Row {
                    id: cellRow
                    visible: !gridRow.heading
                    spacing: grid.cellSpacing

                    // A row's cells stay as rows are reused while the grid scrolls:
                    // only what they show changes. A shorter row hides the rest.
                    Repeater {
                        id: cellRepeater
                        model: gridRow.heading ? 0 : rows.columns
                        delegate: CompactCell {
                            required property int index
                            readonly property bool used: index < gridRow.cells.length
                            readonly property var sliceId: used ? capture.sliceId : undefined
                            visible: used
                            width: grid.cellWidth
                            capture: used ? gridRow.cells[index] : grid.noCell
                            captures: compactSlices
                            current: used && grid.currentId === capture.sliceId
                            onActivated: id => {
                                grid.currentId = id
                                view.openCapture(id)
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "emptyListLabel"
                parent: grid
                anchors.centerIn: parent
                width: Math.min(implicitWidth, grid.width - 48)
                visible: grid.count === 0
                opacity: 0.7
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: matchCount.emptyMessage
            }
        }
    }

    Component {
        id: dailyComponent

        DailyView {
            objectName: "dailyView"
            store: view.store
            searchText: controller.query
            emptyMessage: matchCount.emptyMessage
            onCaptureOpened: id => view.openCapture(id)
        }
    }

    Dialog {
        id: deleteRecentDialog
        objectName: "deleteRecentDialog"
        property int seconds: 0
        property int count: 0
        anchors.centerIn: parent
        width: Math.min(480, view.width - 40)
        modal: true
        title: view.store ? qsTr("Delete %1").arg(view.store.deletion.spanName(seconds)) : ""
        onAccepted: view.store.deletion.deleteRecent(seconds)

        // In a layout, the question's height settles when the layout is polished: a
        // wrapped label sized straight from the dialog's width makes the dialog's
        // implicit height depend on itself through its title bar whenever it resizes.
        ColumnLayout {
            width: deleteRecentDialog.availableWidth

            Label {
                objectName: "deleteRecentQuestion"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: view.store ? view.store.deletion.question(deleteRecentDialog.count,
                                                                view.store.deletion.spanName(deleteRecentDialog.seconds))
                                 : ""
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelDeleteRecent"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmDeleteRecent"
                text: qsTr("Delete")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    CaptureViewerView {
        id: captureViewer
        objectName: "captureViewer"
        anchors.fill: parent
        visible: false
        store: view.store
        searchText: controller.query
        onClosed: view.closeCapture()
    }

    UndoBar {
        objectName: "undoBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Clear of the gallery's size bar and the viewer's timeline.
        anchors.bottomMargin: 64
        z: 10
        deletion: view.store ? view.store.deletion : null
    }
}
