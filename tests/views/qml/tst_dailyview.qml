import QtQuick
import QtQuick.Controls
import QtTest
import Glintmere
import GlintmereTest

Item {
    id: root
    width: 1200
    height: 800

    TestCase {
        id: testCase
        name: "DailyView"
        when: windowShown

        function cleanup() {
            Probe.stopConsole()
        }

        Component {
            id: storeComponent
            FakeCaptureStore {}
        }

        Component {
            id: signalSpyComponent
            SignalSpy {}
        }

        Component {
            id: galleryComponent
            DailyView { anchors.fill: parent; searchText: "" }
        }

        function gallery(store, properties) {
            const props = Object.assign({ store: store }, properties || {})
            const view = createTemporaryObject(galleryComponent, root, props)
            waitForRendering(view)
            return view
        }

        function entries(view) {
            const grid = findChild(view, "dayGrid")
            const result = []
            for (let i = 0; i < grid.count; ++i) {
                const cell = grid.itemAtIndex(i)
                if (cell) // only what the grid has built
                    result.push(cell.children[0])
            }
            return result
        }

        function test_daysNewestFirstSplitAtLocalMidnight() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 2, 9, 23, 59, 59), ["before midnight"])
            store.add(new Date(2024, 2, 10, 0, 0, 1), ["after midnight"])
            const view = gallery(store)
            const items = entries(view)
            compare(items.length, 2)
            compare(items[0].dayStart.getDate(), 10)
            compare(items[1].dayStart.getDate(), 9)
            compare(findChild(items[0], "countLabel").text, "1 screenshots captured")
            compare(findChild(items[0], "dateLabel").text,
                    new Date(2024, 2, 10).toLocaleDateString(Qt.locale(), Locale.LongFormat))
        }

        function test_exportPostsTheStartOfTheDay() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 4, 2, 15, 42, 7), ["afternoon"])
            const view = gallery(store)
            Probe.startConsole()
            mouseClick(findChild(entries(view)[0], "exportButton"))
            compare(Probe.consoleLines(), ["Requested Export"])
            const posted = Probe.lastExportRequest()
            compare(posted.getTime(), new Date(2024, 4, 2, 0, 0, 0).getTime())
        }

        // "Delete day" asks first, naming the day and its count; only the answer
        // "Delete" removes it, and the gallery drops it at once.
        function test_deleteDayAsksFirst() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 4, 2, 9, 0, 0), ["morning"])
            store.add(new Date(2024, 4, 2, 15, 0, 0), ["afternoon"])
            store.add(new Date(2024, 4, 1, 12, 0, 0), ["the day before"])
            const view = gallery(store)
            compare(entries(view).length, 2)
            const dialog = findChild(view, "deleteDayDialog")

            mouseClick(findChild(entries(view)[0], "deleteDayButton"))
            tryCompare(dialog, "opened", true)
            const question = findChild(view, "deleteDayQuestion").text
            verify(question.indexOf("2 captures") >= 0, question)
            verify(question.indexOf(new Date(2024, 4, 2).toLocaleDateString(Qt.locale(), Locale.LongFormat)) >= 0, question)
            mouseClick(findChild(view, "cancelDeleteDay"))
            tryCompare(dialog, "visible", false)
            compare(entries(view).length, 2)

            mouseClick(findChild(entries(view)[0], "deleteDayButton"))
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(view, "confirmDeleteDay"))
            tryCompare(dialog, "visible", false)
            tryCompare(view, "count", 1)
            // The grid lays its cells out again at its next polish.
            tryVerify(() => entries(view).length === 1 && entries(view)[0].dayStart.getDate() === 1)
        }

        // With a search the day's thumbnail counts its matches, but the whole day goes:
        // the question names every capture of it.
        function test_deleteDayNamesTheWholeDayDuringASearch() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 4, 2, 9, 0, 0), ["morning"])
            store.add(new Date(2024, 4, 2, 15, 0, 0), ["afternoon"])
            store.add(new Date(2024, 4, 2, 16, 0, 0), ["late afternoon"])
            const view = gallery(store, { searchText: "morning" })
            compare(entries(view).length, 1)
            mouseClick(findChild(entries(view)[0], "deleteDayButton"))
            tryCompare(findChild(view, "deleteDayDialog"), "opened", true)
            const question = findChild(view, "deleteDayQuestion").text
            verify(question.indexOf("all 3 captures") >= 0, question)
            mouseClick(findChild(view, "cancelDeleteDay"))
        }

        function test_columnCount_data() {
            return [
                { tag: "250 in 1200", width: 1200, size: 250, columns: 4 },
                { tag: "100 in 1200", width: 1200, size: 100, columns: 8 },
                { tag: "500 in 1200", width: 1200, size: 500, columns: 2 },
                { tag: "500 in 400", width: 400, size: 500, columns: 1 },
                { tag: "250 in 572 exact fit", width: 572, size: 250, columns: 2 },
                { tag: "250 in 571", width: 571, size: 250, columns: 1 }
            ]
        }
        function test_columnCount(data) {
            const store = createTemporaryObject(storeComponent, root)
            for (let day = 1; day <= 12; ++day)
                store.add(new Date(2024, 0, day, 12, 0, 0), [])
            const view = createTemporaryObject(galleryComponent, root, { store: store, itemSize: data.size })
            view.anchors.fill = undefined
            view.width = data.width
            view.height = 800
            waitForRendering(view)
            compare(view.columns, data.columns)
            // The grid lays out what it says: entries of row one sit `size` + 40 apart.
            const items = entries(view)
            let firstRow = items.filter(item => item.parent.y === items[0].parent.y).length
            compare(firstRow, data.columns)
            if (data.columns > 1)
                compare(items[1].parent.x - items[0].parent.x, data.size + 40)
            compare(items[0].width, data.size)
        }

        function test_sliderKeepsTheSizeInBounds() {
            const view = gallery(createTemporaryObject(storeComponent, root))
            const slider = findChild(view, "sizeSlider")
            compare(view.itemSize, 250)
            compare(slider.from, 100)
            compare(slider.to, 500)
            compare(slider.stepSize, 0)
            mouseDrag(slider.handle, slider.handle.width / 2, slider.handle.height / 2, -1000, 0)
            compare(view.itemSize, 100)
            mouseDrag(slider.handle, slider.handle.width / 2, slider.handle.height / 2, 1000, 0)
            compare(view.itemSize, 500)
        }

        function test_resizingRelaysTheGridAtOnce() {
            const store = createTemporaryObject(storeComponent, root)
            for (let day = 1; day <= 6; ++day)
                store.add(new Date(2024, 0, day, 12, 0, 0), [])
            const view = gallery(store)
            const columnsBefore = view.columns
            view.itemSize = 120
            verify(view.columns > columnsBefore)
            compare(entries(view)[0].width, 120)
        }

        function test_missingImageShowsThePlaceholder() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 12, 0, 0), [], Probe.missingFile())
            store.add(new Date(2024, 0, 2, 12, 0, 0), [], Probe.makeJpeg("wide.jpg", 1600, 900))
            const view = gallery(store)
            const items = entries(view)
            const shown = items[0].children[0]
            const missing = items[1].children[0]
            tryVerify(() => shown.loaded)
            wait(100)
            verify(!missing.loaded)
            compare(missing.width, 250)
            compare(missing.height, 250)
        }

        // Thumbnails are decoded within the square they are drawn in, never at the
        // capture's size, and letterboxed in it.
        function test_thumbnailDecodedWithinItsSquare_data() {
            return [
                { tag: "wide", width: 1920, height: 1080 },
                { tag: "tall", width: 1080, height: 1920 }
            ]
        }
        function test_thumbnailDecodedWithinItsSquare(data) {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 12, 0, 0), [], Probe.makeJpeg(data.tag + ".jpg", data.width, data.height))
            const view = gallery(store)
            const thumbnail = entries(view)[0].children[0]
            tryVerify(() => thumbnail.loaded)
            const picture = findChild(thumbnail, "picture")
            verify(picture.implicitWidth <= picture.sourceSize.width, picture.implicitWidth)
            verify(picture.implicitHeight <= picture.sourceSize.height, picture.implicitHeight)
            const longest = Math.max(data.width, data.height)
            fuzzyCompare(picture.width, 250 * data.width / longest, 0.5)
            fuzzyCompare(picture.height, 250 * data.height / longest, 0.5)
            fuzzyCompare(picture.x, (250 - picture.width) / 2, 0.5)
            fuzzyCompare(picture.y, (250 - picture.height) / 2, 0.5)
        }

        // The keyboard: the first arrow picks the first day in sight, the arrows move
        // by a day or a row (down to the last day where the column below is empty),
        // and Enter or Space opens the focused day's newest capture, as a click does.
        function test_keyboardMovesBetweenDaysAndOpensOne_data() {
            return [
                { tag: "Enter", key: Qt.Key_Return },
                { tag: "keypad Enter", key: Qt.Key_Enter },
                { tag: "Space", key: Qt.Key_Space }
            ]
        }
        function test_keyboardMovesBetweenDaysAndOpensOne(data) {
            const store = createTemporaryObject(storeComponent, root)
            const newest = []
            for (let day = 1; day <= 6; ++day) {
                store.add(new Date(2024, 0, day, 9, 0, 0), [])
                newest.unshift(store.add(new Date(2024, 0, day, 17, 0, 0), []))
            }
            const view = gallery(store) // 4 columns: days 0-3, then 4-5
            compare(view.columns, 4)
            const opened = createTemporaryObject(signalSpyComponent, root, { target: view, signalName: "captureOpened" })
            const thumbnailAt = index => findChild(findChild(view, "dayGrid").itemAtIndex(index), "dayThumbnail")
            view.forceActiveFocus()

            keyClick(Qt.Key_Right)
            verify(thumbnailAt(0).activeFocus)
            keyClick(Qt.Key_Right)
            verify(thumbnailAt(1).activeFocus)
            keyClick(Qt.Key_Down)
            verify(thumbnailAt(5).activeFocus)
            keyClick(Qt.Key_Right)
            verify(thumbnailAt(5).activeFocus) // the last day
            keyClick(Qt.Key_Up)
            verify(thumbnailAt(1).activeFocus)
            keyClick(Qt.Key_Up)
            verify(thumbnailAt(1).activeFocus) // the first row
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Left)
            verify(thumbnailAt(4).activeFocus)
            keyClick(Qt.Key_Up)
            verify(thumbnailAt(0).activeFocus)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            verify(thumbnailAt(4).activeFocus) // no row below

            keyClick(data.key)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], newest[4])
        }

        // Enter before any day is picked opens the first day in sight.
        function test_enterWithoutAPickedDayOpensTheFirstInSight() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 12, 0, 0), [])
            const newest = store.add(new Date(2024, 0, 2, 12, 0, 0), [])
            const view = gallery(store)
            const opened = createTemporaryObject(signalSpyComponent, root, { target: view, signalName: "captureOpened" })
            view.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], newest)
        }

        function test_galleryWithASearchReadsItsFirstPageOnce() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 12, 0, 0), ["invoice"])
            store.add(new Date(2024, 0, 2, 12, 0, 0), ["holiday"])
            gallery(store, { searchText: "invoice" })
            compare(store.pageRequests(), 1)
        }

        function test_searchTextFiltersTheDays() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 12, 0, 0), ["invoice"])
            store.add(new Date(2024, 0, 2, 12, 0, 0), ["holiday"])
            const view = gallery(store, { searchText: "INVOICE" })
            compare(view.count, 1)
            compare(entries(view)[0].dayStart.getDate(), 1)
        }
    }
}
