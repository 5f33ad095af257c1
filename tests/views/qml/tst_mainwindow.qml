import QtQuick
import QtQuick.Controls
import QtTest
import Glintmere
import GlintmereTest

Item {
    id: root
    width: 400
    height: 300

    TestCase {
        id: testCase
        name: "MainWindow"
        when: windowShown

        Component {
            id: storeComponent
            FakeCaptureStore {}
        }

        // `withSettings`: the application offers the settings window, as the program's does.
        function openWindow(store, withSettings) {
            Probe.releaseApps() // those of earlier tests, whose windows are gone
            const app = withSettings ? Probe.newAppWithSettings(store) : Probe.newApp(store)
            const component = Qt.createComponent("qrc:/Glintmere/app/MainWindow.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, { app: app })
            window.show()
            waitForRendering(window.contentItem)
            return window
        }

        function find(window, name) {
            // Open popups lie in the window's overlay, a sibling of its content under the
            // root item (a window has no "overlay" property of its own).
            const item = findChild(window.contentItem, name) || findChild(window.contentItem.parent, name)
            verify(item, "no item named " + name)
            return item
        }

        function cleanup() {
            Probe.stopConsole()
            Probe.setOpenerExit(0) // a test that failed half way leaves no failing opener behind
        }

        function test_titleFollowsTheMode() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            compare(window.title, "Live View — Glintmere")
            mouseClick(find(window, "segmentDays"))
            compare(window.title, "Daily View — Glintmere")
            verify(find(window, "dailyView"))
            mouseClick(find(window, "segmentSeconds"))
            compare(window.title, "Live View — Glintmere")
            window.app.brisel.stopCapture()
        }

        function test_shownWindowSwitchesCaptureOn() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            verify(window.app.brisel.isOn)
            window.app.brisel.stopCapture()
        }

        function test_newCaptureAppearsAtTheTop() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 10, 0, 0), ["older"], Probe.makeJpeg("a.jpg", 320, 200))
            const window = openWindow(store)
            const list = find(window, "secondsList")
            compare(list.count, 1)
            Probe.startConsole()
            const id = store.add(new Date(2024, 0, 1, 10, 0, 5), ["Hello", "World"], Probe.makeJpeg("b.jpg", 320, 200))
            tryCompare(list, "count", 2)
            tryVerify(() => list.itemAtIndex(0) && list.itemAtIndex(0).sliceId === id)
            // The console is a file here, as a journal would be: a count, not the text.
            tryVerify(() => Probe.consoleLines().indexOf("Tags are: 2 lines") >= 0)
            // In sight, not above the old top row.
            tryVerify(() => list.atYBeginning)
            compare(list.indexAt(list.width / 2, list.contentY + list.topMargin + 1), 0)
            window.app.brisel.stopCapture()
        }

        function test_listScrolledIntoThePastStaysThere() {
            const store = createTemporaryObject(storeComponent, root)
            for (let i = 0; i < 12; ++i)
                store.add(new Date(2024, 0, 1, 10, 0, 5 * i), ["capture " + i], Probe.makeJpeg("c" + i + ".jpg", 320, 200))
            const window = openWindow(store)
            const list = find(window, "secondsList")
            list.positionViewAtIndex(8, ListView.Beginning)
            const shown = list.itemAtIndex(8).sliceId
            store.add(new Date(2024, 0, 1, 10, 5, 0), ["newest"], Probe.makeJpeg("d.jpg", 320, 200))
            tryCompare(list, "count", 13)
            wait(250) // the insertion's transitions
            const top = list.itemAt(list.width / 2, list.contentY + list.topMargin + 1)
            verify(top && top.sliceId === shown, "the row the user was looking at moved away")
            window.app.brisel.stopCapture()
        }

        // The row at the top of the list, as the user sees it.
        function topRow(list) {
            return list.itemAt(list.width / 2, list.contentY + list.topMargin + 1)
        }

        // A start over a store that already holds more than a page of captures: the
        // list opens at the newest, headed by its day, and follows new ones there.
        function test_restartOpensAtTheNewestAndFollowsIt() {
            const store = createTemporaryObject(storeComponent, root)
            const picture = Probe.makeJpeg("r.jpg", 1600, 1000)
            let newest = 0
            for (let i = 0; i < 120; ++i)
                newest = store.add(new Date(2024, 0, 1 + Math.floor(i / 40), 9, 0, 5 * i), ["capture " + i], picture)
            const window = openWindow(store)
            const list = find(window, "secondsList")
            wait(300) // the first pages and their pictures
            tryVerify(() => topRow(list) && topRow(list).sliceId === newest, 2000, "the list opened below the newest capture")
            verify(topRow(list).startsDay, "the top row has no day header")
            for (let k = 1; k <= 2; ++k) {
                const id = store.add(new Date(2024, 0, 4, 10, 0, 5 * k), ["new " + k], picture)
                tryVerify(() => topRow(list) && topRow(list).sliceId === id, 2000, "a new capture is out of sight")
            }
            verify(!find(window, "newCapturesButton").visible)
            window.app.brisel.stopCapture()
        }

        // Scrolled into the past, the list stays; new captures are counted on a button
        // that returns to the top, where the list follows new ones again.
        function test_newCapturesButtonReturnsToTheTop() {
            const store = createTemporaryObject(storeComponent, root)
            const picture = Probe.makeJpeg("n.jpg", 320, 200)
            for (let i = 0; i < 20; ++i)
                store.add(new Date(2024, 0, 1, 10, 0, 5 * i), ["capture " + i], picture)
            const window = openWindow(store)
            const list = find(window, "secondsList")
            const button = find(window, "newCapturesButton")
            list.contentY = list.contentY + 800 // as the wheel would
            wait(100)
            const shown = topRow(list).sliceId
            store.add(new Date(2024, 0, 1, 11, 0, 0), ["a"], picture)
            const latest = store.add(new Date(2024, 0, 1, 11, 0, 5), ["b"], picture)
            tryVerify(() => button.visible)
            compare(button.text, "2 new captures")
            wait(250) // the insertion's transitions
            compare(topRow(list).sliceId, shown)
            mouseClick(button)
            tryVerify(() => topRow(list) && topRow(list).sliceId === latest)
            verify(!button.visible)
            const next = store.add(new Date(2024, 0, 1, 11, 0, 10), ["c"], picture)
            tryVerify(() => topRow(list) && topRow(list).sliceId === next)
            verify(!button.visible)
            window.app.brisel.stopCapture()
        }

        // The first capture of the compact list's top row in sight.
        function topCompactCapture(grid) {
            const row = grid.indexAt(grid.width / 2, grid.contentY + grid.topMargin + 1)
            return grid.model.captures.sliceIdAt(grid.model.firstCaptureFrom(Math.max(0, row)))
        }

        // The compact list's cell of a capture, within its row.
        function compactCell(item, sliceId) {
            if (item.capture !== undefined && item.capture.sliceId === sliceId)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = compactCell(item.children[i], sliceId)
                if (found)
                    return found
            }
            return null
        }

        // The grid of small pictures: chosen in the mode picker and remembered for the
        // next window, it follows new captures at the top, counts them when scrolled
        // away, and takes the keys the full rows take.
        function test_compactListBrowsesManyCapturesAtOnce() {
            const store = createTemporaryObject(storeComponent, root)
            const picture = Probe.makeJpeg("g.jpg", 320, 180)
            const ids = []
            for (let i = 0; i < 60; ++i)
                ids.unshift(store.add(new Date(2024, 0, 1 + Math.floor(i / 30), 10, 0, 5 * i), ["capture " + i], picture))
            let window = openWindow(store)
            window.app.brisel.stopCapture()
            mouseClick(find(window, "segmentCompact"))
            compare(window.title, "Live View — Glintmere")
            let grid = find(window, "compactList")
            verify(grid.model.columns >= 3, "columns: " + grid.model.columns)
            tryCompare(grid.model.captures, "count", 60)
            tryVerify(() => topCompactCapture(grid) === ids[0])
            // Many captures in sight at once, a day's heading above its rows.
            verify(grid.itemAtIndex(0).heading)
            verify(grid.itemAtIndex(1).cells.length === grid.model.columns)

            // A new capture at the top is followed.
            let newest = store.add(new Date(2024, 0, 2, 11, 0, 0), ["new"], picture)
            tryVerify(() => topCompactCapture(grid) === newest)
            // Scrolled away, new ones are counted on the button, which returns to the top.
            grid.contentY = grid.contentY + 600
            wait(100)
            const button = find(window, "newCapturesButton")
            store.add(new Date(2024, 0, 2, 11, 0, 5), ["a"], picture)
            newest = store.add(new Date(2024, 0, 2, 11, 0, 10), ["b"], picture)
            tryVerify(() => button.visible)
            compare(button.text, "2 new captures")
            mouseClick(button)
            tryVerify(() => topCompactCapture(grid) === newest)
            verify(!button.visible)

            // The keys: the first in sight, then right and down, Enter opens it.
            grid.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(grid.currentId, newest)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Down)
            const captures = grid.model.captures
            const expected = captures.sliceIdAt(grid.model.captureMovedFrom(1, 0, 1))
            compare(grid.currentId, expected)
            keyClick(Qt.Key_Return)
            const viewerView = find(window, "captureViewer")
            verify(viewerView.visible)
            compare(viewerView.viewer.sliceId, expected)
            keyClick(Qt.Key_Escape)
            verify(!viewerView.visible)
            verify(grid.activeFocus)
            // The menu key opens the capture's own menu; its "Delete capture" offers the undo.
            keyClick(Qt.Key_Menu)
            const cell = compactCell(grid.itemAtIndex(grid.model.rowOfCapture(grid.model.captureOfId(expected))), expected)
            const menu = findChild(cell, "captureMenu")
            tryCompare(menu, "opened", true)
            mouseClick(findChild(cell, "deleteCaptureItem"))
            tryCompare(captures, "count", 62)
            verify(grid.model.captureOfId(expected) < 0)
            mouseClick(find(window, "undoDeletion"))
            tryCompare(captures, "count", 63)
            verify(grid.model.captureOfId(expected) >= 0)

            // The next window opens on the grid; the full rows are a choice again.
            window.close()
            window = openWindow(store)
            window.app.brisel.stopCapture()
            grid = find(window, "compactList")
            verify(grid.visible)
            mouseClick(find(window, "segmentSeconds"))
            verify(find(window, "secondsList"))
        }

        function test_searchResultsStartAtTheNewest() {
            const store = createTemporaryObject(storeComponent, root)
            const window = openWindow(store)
            const list = find(window, "secondsList")
            // Captures arriving while the window is open, as they do.
            for (let i = 0; i < 3; ++i) {
                store.add(new Date(2024, 0, 1, 10, 0, 5 * i), ["harbour report " + i], Probe.makeJpeg("h" + i + ".jpg", 1600, 1000))
                tryCompare(list, "count", i + 1)
                wait(50)
            }
            const field = find(window, "searchField")
            field.forceActiveFocus()
            for (const c of "harbour") {
                keyClick(c)
                wait(20)
            }
            tryCompare(list, "count", 3)
            wait(300)
            verify(list.atYBeginning, "the results start scrolled away from the newest")
            window.app.brisel.stopCapture()
        }

        function test_searchFieldRerunsTheList() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 10, 0, 0), ["Lunch menu"])
            store.add(new Date(2024, 0, 1, 10, 0, 5), ["terminal"])
            const window = openWindow(store)
            const list = find(window, "secondsList")
            const field = find(window, "searchField")
            Probe.startConsole()
            field.forceActiveFocus()
            keyClick(Qt.Key_M)
            keyClick(Qt.Key_E)
            tryCompare(list, "count", 1)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            tryCompare(list, "count", 2)
            field.text = "lunch menu" // a paste: one change
            tryCompare(list, "count", 1)
            compare(Probe.consoleLines().filter(line => line.startsWith("New search value: ")), ["New search value: 1 character", "New search value: 2 characters", "New search value: 1 character",
                                           "New search value: 0 characters", "New search value: 10 characters"])
            window.app.brisel.stopCapture()
        }

        // The count beside the field, and an empty result that says what found nothing,
        // in the list and in the gallery.
        function test_searchCountsAndNamesAnEmptyResult() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 10, 0, 0), ["Lunch menu"])
            store.add(new Date(2024, 0, 2, 10, 0, 5), ["lunch break"])
            const window = openWindow(store)
            const countLabel = find(window, "matchCountLabel")
            verify(!countLabel.visible)
            find(window, "searchField").text = "lunch"
            tryCompare(countLabel, "text", "2 captures")
            verify(countLabel.visible)
            find(window, "searchField").text = "<i>nothing</i>"
            tryCompare(countLabel, "text", "0 captures")
            const empty = find(window, "emptyListLabel")
            verify(empty.visible)
            compare(empty.text, "No capture holds \u201c<i>nothing</i>\u201d.")
            compare(empty.textFormat, Text.PlainText)
            mouseClick(find(window, "segmentDays"))
            const emptyDays = find(window, "emptyGalleryLabel")
            tryVerify(() => emptyDays.visible)
            compare(emptyDays.text, empty.text)
            window.app.brisel.stopCapture()
        }

        function test_toggleIconFollowsTheEngine() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            const toggle = find(window, "toggleBrisel")
            compare(toggle.text, "Toggle Brisel")
            verify(window.app.brisel.isOn)
            compare(toggle.icon.name, SymbolIcons.iconName("pause.fill"))
            mouseClick(toggle)
            verify(!window.app.brisel.isOn)
            compare(toggle.icon.name, SymbolIcons.iconName("play.fill"))
            window.app.brisel.startCapture() // changed elsewhere
            compare(toggle.icon.name, SymbolIcons.iconName("pause.fill"))
            mouseClick(toggle)
            verify(!window.app.brisel.isOn)
        }

        function test_pauseMenuPausesAndShowsUntilWhen() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            const label = find(window, "pauseLabel")
            verify(!label.visible)
            mouseClick(find(window, "pauseMenuButton"))
            const item = find(window, "pauseHour")
            tryVerify(() => item.visible)
            mouseClick(item)
            verify(window.app.brisel.isPaused)
            verify(window.app.brisel.isOn)
            verify(label.visible)
            verify(label.text.startsWith("Paused until "), label.text)
            const toggle = find(window, "toggleBrisel")
            compare(toggle.icon.name, SymbolIcons.iconName("play.fill"))
            mouseClick(toggle) // resumes now
            verify(!window.app.brisel.isPaused)
            verify(window.app.brisel.isOn)
            verify(!label.visible)
            window.app.brisel.stopCapture()
        }

        // One settings window, whose sections hold the privacy settings and the storage,
        // from the toolbar and again (the same window) as the tray asks for it.
        function test_toolbarOpensTheOneSettingsWindow() {
            const window = openWindow(createTemporaryObject(storeComponent, root), true)
            const button = find(window, "settingsButton")
            verify(button.visible)
            mouseClick(button)
            tryVerify(() => window.settingsWindow !== null && window.settingsWindow.visible)
            const settings = window.settingsWindow
            for (const section of ["privacySection", "recognitionSection", "storageGroup"])
                verify(findChild(settings.contentItem, section), section)
            tryVerify(() => findChild(settings.contentItem, "storageSection") !== null)
            // The archive's age is there, on by default; unticked it is "never".
            const archiveOn = findChild(settings.contentItem, "archiveOn")
            verify(archiveOn)
            verify(archiveOn.checked)
            compare(window.app.storage.archiveAfterDays, 7)
            archiveOn.toggle() // as a click does; it may lie below the fold of the window
            archiveOn.toggled()
            compare(window.app.storage.archiveAfterDays, -1)
            verify(!findChild(settings.contentItem, "archiveAfterDays").enabled)
            archiveOn.toggle() // as a click does; it may lie below the fold of the window
            archiveOn.toggled()
            compare(window.app.storage.archiveAfterDays, 7)
            window.openSettings()
            compare(window.settingsWindow, settings)
            settings.close()
            window.app.brisel.stopCapture()
        }

        // Symbolic theme icons are dark grey as installed; on a dark palette they
        // must be drawn in the palette's button text colour or they cannot be seen.
        function test_symbolIconsFollowADarkPalette() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 10, 0, 0), ["one"])
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            window.palette.window = "#303030"
            window.palette.button = "#303030"
            window.palette.buttonText = "#f0f0f0"
            window.palette.windowText = "#f0f0f0"
            const toggle = find(window, "toggleBrisel")
            waitForRendering(window.contentItem)
            // The toggle shows its icon alone: light pixels can only be the icon.
            const image = grabImage(toggle)
            let light = 0
            for (let x = 0; x < image.width; ++x) {
                for (let y = 0; y < image.height; ++y) {
                    const pixel = image.pixel(x, y)
                    light += pixel.r > 0.7 && pixel.g > 0.7 && pixel.b > 0.7 ? 1 : 0
                }
            }
            verify(light > 10, "the toggle's icon is not drawn light on the dark toolbar")

            mouseClick(find(window, "segmentDays"))
            const buttons = [toggle, find(window, "segmentSeconds"), find(window, "segmentDays"),
                             find(window, "exportButton")]
            for (const button of buttons)
                verify(Qt.colorEqual(button.icon.color, "#f0f0f0"), button.objectName)
        }

        function test_movieLocationBecomesTheSubtitle() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            window.app.brisel.stopCapture()
            const movie = "file:///home/someone/Documents/fancy_export.mov"
            Probe.postUrl("url-for-movie-created", movie)
            compare(window.title, "Live View — Movie exported to: " + movie + " — Glintmere")
            compare(find(window, "subtitleLabel").text, "Movie exported to: " + movie)
            Probe.startConsole()
            Probe.postText("url-for-movie-created", "not a url")
            compare(window.title, "Live View — Movie exported to: " + movie + " — Glintmere")
            // The window's and the search view's receivers both complain.
            compare(Probe.consoleLines().filter(l => l.startsWith("Unable to convert notification object to url: notif -> ")).length, 2)
            find(window, "exportSheet").close()

            // It goes once the user moves on: a new search, another export.
            find(window, "searchField").text = "x"
            compare(window.title, "Live View — Glintmere")
            compare(find(window, "subtitleLabel").text, "")
            Probe.postUrl("url-for-movie-created", movie)
            compare(find(window, "subtitleLabel").text, "Movie exported to: " + movie)
            Probe.postNothing("starting-movie-creation")
            compare(find(window, "subtitleLabel").text, "")
            tryVerify(() => find(window, "exportSheet").opened)
            find(window, "exportSheet").close()
        }

        function test_exportSheetFollowsTheEvents() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            window.app.brisel.stopCapture()
            const sheet = find(window, "exportSheet")
            verify(!sheet.visible)
            ExportRequest.requestDay(new Date(2024, 0, 1))
            Probe.postNothing("starting-movie-creation")
            tryVerify(() => sheet.opened)
            const view = find(window, "movieProgressView")
            // The sheet names the day, and later where its movie went.
            compare(findChild(view, "dayLabel").text, Qt.formatDate(new Date(2024, 0, 1), Qt.locale(), Locale.LongFormat))
            verify(!findChild(view, "locationLabel").visible)
            compare(view.width, 600)
            compare(view.height, 400)
            Probe.postFloat("progress-movie-creation", 0.5)
            compare(view.progress, 0.5)
            Probe.postUrl("url-for-movie-created", "file:///tmp/fancy_export.mov")
            compare(find(window, "titleLabel").text, "Timelapse Created 🎉")
            compare(findChild(view, "locationLabel").text, "Saved as /tmp/fancy_export.mov")
            verify(findChild(view, "locationLabel").visible)

            Probe.startConsole()
            mouseClick(find(window, "closeButton"))
            tryVerify(() => !sheet.visible)
            compare(Probe.consoleLines(), ["Sheet is dismissed"])
            verify(!window.app.isExporting)
            compare(window.app.exportProgress, 0)
            compare(window.app.exportedUrl.toString(), "")

            // The next export starts from nothing.
            Probe.postNothing("starting-movie-creation")
            tryVerify(() => sheet.opened)
            const fresh = find(window, "sheetLoader").item
            compare(findChild(fresh, "titleLabel").text, "Creating Timelapse...")
            compare(findChild(fresh, "progressBar").value, 0)
            sheet.close() // dismissed by other means, as Escape does
            tryVerify(() => !sheet.visible)
            verify(!window.app.isExporting)
        }

        function test_viewerReturnsToTheListWhereItWas() {
            const store = createTemporaryObject(storeComponent, root)
            for (let i = 0; i < 12; ++i)
                store.add(new Date(2024, 0, 1, 10, 0, 5 * i), ["capture " + i], Probe.makeJpeg("v" + i + ".jpg", 640, 400))
            store.add(new Date(2024, 0, 1, 10, 5, 0), ["other"], Probe.makeJpeg("w.jpg", 640, 400))
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            const field = find(window, "searchField")
            field.text = "capture"
            const list = find(window, "secondsList")
            tryCompare(list, "count", 12)
            list.positionViewAtIndex(8, ListView.Beginning)
            wait(50)
            const contentY = list.contentY
            const row = list.itemAtIndex(8)
            const viewerView = find(window, "captureViewer")
            verify(!viewerView.visible)

            mouseClick(row)
            verify(viewerView.visible)
            compare(viewerView.viewer.sliceId, row.sliceId)
            // The window names the capture viewed, and the program.
            verify(/^Capture of 10:00:\d\d, .* — Glintmere$/.test(window.title), window.title)
            tryVerify(() => viewerView.showingCurrent)
            keyClick(Qt.Key_Right)
            verify(viewerView.viewer.sliceId !== row.sliceId)
            keyClick(Qt.Key_Escape)
            verify(!viewerView.visible)
            compare(window.title, "Live View — Glintmere")
            compare(list.contentY, contentY)
            compare(list.count, 12)
            compare(field.text, "capture")
            verify(list.activeFocus)
            compare(list.currentIndex, 8) // the row opened

            // The keyboard: the row below it.
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 9)
            keyClick(Qt.Key_Return)
            verify(viewerView.visible)
            compare(viewerView.viewer.sliceId, list.itemAtIndex(9).sliceId)
            mouseClick(find(window, "viewerBack"))
            verify(!viewerView.visible)
            compare(list.currentIndex, 9)

            // The menu key offers the row's own actions.
            list.forceActiveFocus()
            keyClick(Qt.Key_Menu)
            const menu = findChild(list.itemAtIndex(9), "captureMenu")
            tryCompare(menu, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "visible", false)

            // A new search starts with no row picked: the first in sight is. Tab leads
            // from the search field to the list.
            field.forceActiveFocus()
            field.text = "captur"
            tryCompare(list, "currentIndex", -1)
            keyClick(Qt.Key_Tab)
            verify(list.activeFocus)
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, list.indexAt(list.width / 2, list.contentY + list.topMargin + 1))
        }

        function test_viewerOutlinesTheMatchOnItsOwnCapture() {
            const store = createTemporaryObject(storeComponent, root)
            // The neighbours match too, elsewhere on their pictures.
            store.addBoxed(new Date(2024, 0, 1, 9, 59, 55), ["harbour"], [Qt.rect(500, 300, 60, 30)], Probe.makeJpeg("n1.jpg", 640, 400))
            const id = store.addBoxed(new Date(2024, 0, 1, 10, 0, 0), ["Quarterly Harbour report", "Budget"],
                                      [Qt.rect(40, 30, 200, 40), Qt.rect(40, 100, 100, 30)], Probe.makeJpeg("m.jpg", 640, 400))
            store.addBoxed(new Date(2024, 0, 1, 10, 0, 5), ["harbour"], [Qt.rect(300, 200, 60, 30)], Probe.makeJpeg("n2.jpg", 640, 400))
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            find(window, "searchField").text = "harbour"
            const list = find(window, "secondsList")
            tryCompare(list, "count", 3)
            const searchView = find(window, "searchView")
            searchView.openCapture(id)
            const viewerView = find(window, "captureViewer")
            tryVerify(() => viewerView.showingCurrent)
            compare(find(window, "matchLabel").text, "match 2 of 3")
            const outlines = find(window, "outlines")
            compare(outlines.count, 1)
            const outline = outlines.itemAt(0)
            const zoom = viewerView.zoom
            verify(Math.abs(outline.x - (40 * zoom - 3)) < 1 && Math.abs(outline.width - (200 * zoom + 6)) < 1)
            verify(!find(window, "matchList").visible)

            keyClick(Qt.Key_F3)
            compare(viewerView.viewer.matchNumber, 3)
            keyClick(Qt.Key_F3, Qt.ShiftModifier)
            keyClick(Qt.Key_F3, Qt.ShiftModifier)
            compare(viewerView.viewer.matchNumber, 1)
            tryVerify(() => viewerView.showingCurrent)
            const first = find(window, "outlines").itemAt(0)
            verify(Math.abs(first.x - (500 * viewerView.zoom - 3)) < 1)

            // Zoom: keys, and back to the fit.
            const fit = viewerView.zoom
            keyClick(Qt.Key_Plus)
            verify(viewerView.zoom > fit)
            keyClick(Qt.Key_0)
            compare(viewerView.zoom, fit)
        }

        function test_unplacedMatchesAreListed() {
            const store = createTemporaryObject(storeComponent, root)
            const id = store.add(new Date(2024, 0, 1, 10, 0, 0), ["Quarterly harbour report"], Probe.makeJpeg("u.jpg", 640, 400))
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            find(window, "searchField").text = "HARBOUR"
            find(window, "searchView").openCapture(id)
            const viewerView = find(window, "captureViewer")
            tryVerify(() => viewerView.showingCurrent)
            verify(find(window, "matchList").visible)
            compare(viewerView.viewer.unplacedMatches, ["Quarterly harbour report"])
            compare(find(window, "outlines").count, 0)
        }

        // "Open image" hands the capture's file to the desktop, and the viewer says so
        // when no program took it, until another capture is shown.
        function test_viewerSaysWhenNothingOpensTheImage() {
            const store = createTemporaryObject(storeComponent, root)
            const picture = Probe.makeJpeg("o.jpg", 640, 400)
            store.add(new Date(2024, 0, 1, 9, 0, 0), ["older"], picture)
            const id = store.add(new Date(2024, 0, 1, 10, 0, 0), ["shown"], picture)
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            find(window, "searchView").openCapture(id)
            const viewerView = find(window, "captureViewer")
            tryVerify(() => viewerView.showingCurrent)
            const problem = find(window, "actionProblemLabel")
            const before = Probe.openedUrls().length
            mouseClick(find(window, "openImage"))
            tryVerify(() => Probe.openedUrls().length === before + 1)
            compare(Probe.openedUrls()[before], picture)
            verify(!problem.visible)
            Probe.setOpenerExit(3)
            mouseClick(find(window, "openImage"))
            tryVerify(() => problem.visible)
            verify(problem.text.indexOf("no program on this computer opens") >= 0, problem.text)
            viewerView.viewer.step(-1)
            verify(!problem.visible)
        }

        // The decoded capture pictures under `item`, whichever view shows them.
        function capturePictures(item) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (String(child).startsWith("QQuickImage") && String(child.source).startsWith("image://capture/"))
                    found.push(child)
                found = found.concat(capturePictures(child))
            }
            return found
        }

        // Closed to the tray, the window keeps none of the pictures it showed, in any
        // view; shown again, it shows them all again.
        function test_hiddenWindowLetsItsPicturesGo_data() {
            return [
                { tag: "seconds", segment: "segmentSeconds", viewer: false },
                { tag: "compact", segment: "segmentCompact", viewer: false },
                { tag: "days", segment: "segmentDays", viewer: false },
                { tag: "viewer", segment: "segmentSeconds", viewer: true }
            ]
        }
        function test_hiddenWindowLetsItsPicturesGo(data) {
            const store = createTemporaryObject(storeComponent, root)
            for (let i = 0; i < 3; ++i)
                store.add(new Date(2024, 0, 1 + i, 10, 0, 0), ["capture " + i], Probe.makeJpeg("h" + i + ".jpg", 320, 200))
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            mouseClick(find(window, data.segment))
            if (data.viewer) {
                const list = find(window, "secondsList")
                tryVerify(() => list.itemAtIndex(0) !== null)
                mouseClick(list.itemAtIndex(0))
                tryVerify(() => find(window, "captureViewer").showingCurrent)
            }
            tryVerify(() => capturePictures(window.contentItem).some(picture => picture.status === Image.Ready))
            // With those decoded ahead and never drawn.
            const all = capturePictures(window.contentItem)
            const pictures = all.filter(picture => picture.visible)
            verify(pictures.length > 0)
            tryVerify(() => pictures.every(picture => picture.status === Image.Ready))

            window.hide()
            for (const picture of all) {
                compare(String(picture.source), "")
                compare(picture.status, Image.Null)
            }

            window.show()
            tryVerify(() => pictures.every(picture => picture.status === Image.Ready))
            if (data.viewer)
                verify(find(window, "captureViewer").visible)
        }

        function test_galleryThumbnailOpensTheDaysNewestCapture() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(2024, 0, 1, 10, 0, 0), ["older"], Probe.makeJpeg("g1.jpg", 320, 200))
            const newest = store.add(new Date(2024, 0, 1, 18, 0, 0), ["newer"], Probe.makeJpeg("g2.jpg", 320, 200))
            const window = openWindow(store)
            window.app.brisel.stopCapture()
            mouseClick(find(window, "segmentDays"))
            const grid = find(window, "dayGrid")
            tryVerify(() => grid.itemAtIndex(0) !== null)
            const thumbnail = findChild(grid.itemAtIndex(0), "dayThumbnail")
            tryVerify(() => thumbnail.loaded)
            // The keys go to the gallery after the mode button is pressed; Tab picks
            // the first day in sight and goes on through its buttons; an arrow key
            // from a button goes back to a day.
            verify(find(window, "dailyView").activeFocus)
            keyClick(Qt.Key_Tab)
            verify(thumbnail.activeFocus)
            keyClick(Qt.Key_Tab)
            compare(window.activeFocusItem.objectName, "exportButton")
            keyClick(Qt.Key_Tab)
            compare(window.activeFocusItem.objectName, "deleteDayButton")
            keyClick(Qt.Key_Right)
            verify(thumbnail.activeFocus)
            mouseClick(thumbnail)
            const viewerView = find(window, "captureViewer")
            verify(viewerView.visible)
            compare(viewerView.viewer.sliceId, newest)
            keyClick(Qt.Key_Escape)
            verify(!viewerView.visible)
            verify(find(window, "dailyView").visible)

            // Back on the day it came from, which the keyboard opens again.
            verify(thumbnail.activeFocus)
            keyClick(Qt.Key_Space)
            verify(viewerView.visible)
            compare(viewerView.viewer.sliceId, newest)
            keyClick(Qt.Key_Escape)
            verify(thumbnail.activeFocus)
        }

        // Every control of the viewer is on the Tab chain, and the viewer's keys work
        // from whichever has the focus.
        // At the default width the capture's actions fold into a menu that the
        // keyboard reaches and opens; wide, they are buttons again.
        function test_viewerFoldsItsActionsIntoAMenu() {
            const store = createTemporaryObject(storeComponent, root)
            const older = store.add(new Date(2024, 0, 1, 9, 0, 0), ["harbour"], Probe.makeJpeg("f1.jpg", 640, 400))
            const id = store.add(new Date(2024, 0, 1, 10, 0, 0), ["harbour"], Probe.makeJpeg("f2.jpg", 640, 400))
            const window = openWindow(store)
            window.width = 800
            window.app.brisel.stopCapture()
            find(window, "searchField").text = "harbour"
            tryCompare(find(window, "secondsList"), "count", 2)
            find(window, "searchView").openCapture(id)
            const viewerView = find(window, "captureViewer")
            tryVerify(() => viewerView.showingCurrent)
            const more = find(window, "moreActions")
            tryVerify(() => more.visible)
            verify(!find(window, "deleteCapture").visible)

            keyClick(Qt.Key_Tab)
            for (let i = 0; i < 40 && window.activeFocusItem.objectName !== "moreActions"; ++i)
                keyClick(Qt.Key_Tab)
            compare(window.activeFocusItem.objectName, "moreActions")
            keyClick(Qt.Key_Space)
            // The menu is open: its items are in the window's overlay.
            tryVerify(() => findChild(window.contentItem.parent, "deleteCaptureItem") !== null)
            const deleteItem = find(window, "deleteCaptureItem")
            tryVerify(() => deleteItem.visible && deleteItem.enabled)
            mouseClick(deleteItem)
            tryCompare(viewerView.viewer, "sliceId", older)

            window.width = 1600
            tryVerify(() => !more.visible)
            verify(find(window, "deleteCapture").visible)
            keyClick(Qt.Key_Escape)
        }

        function test_viewerControlsAreReachedByTab() {
            const store = createTemporaryObject(storeComponent, root)
            store.addBoxed(new Date(2024, 0, 1, 9, 0, 0), ["harbour"], [Qt.rect(10, 10, 60, 30)], Probe.makeJpeg("t1.jpg", 640, 400))
            const id = store.addBoxed(new Date(2024, 0, 1, 10, 0, 0), ["harbour"], [Qt.rect(10, 10, 60, 30)], Probe.makeJpeg("t2.jpg", 640, 400))
            const window = openWindow(store)
            window.width = 1400 // room for the whole toolbar
            window.app.brisel.stopCapture()
            find(window, "searchField").text = "harbour"
            tryCompare(find(window, "secondsList"), "count", 2)
            find(window, "searchView").openCapture(id)
            const viewerView = find(window, "captureViewer")
            tryVerify(() => viewerView.showingCurrent)

            // Tab starts from the viewer's own controls.
            keyClick(Qt.Key_Tab)
            compare(window.activeFocusItem.objectName, "viewerBack")
            const reached = { viewerBack: true }
            for (let i = 0; i < 40; ++i) {
                keyClick(Qt.Key_Tab)
                reached[window.activeFocusItem.objectName] = true
            }
            for (const name of ["viewerBack", "previousCapture", "nextCapture", "previousMatch", "nextMatch", "zoomOut",
                                "zoomFit", "zoomIn", "copyText", "openImage", "showInFolder", "deleteCapture"])
                verify(reached[name], name + " is never focused by Tab")

            // Space presses the focused button; the arrows still step.
            for (let i = 0; i < 40 && window.activeFocusItem.objectName !== "previousCapture"; ++i)
                keyClick(Qt.Key_Tab)
            compare(window.activeFocusItem.objectName, "previousCapture")
            keyClick(Qt.Key_Space)
            verify(viewerView.viewer.sliceId !== id)
            keyClick(Qt.Key_Right)
            compare(viewerView.viewer.sliceId, id)
            keyClick(Qt.Key_Escape)
            verify(!viewerView.visible)
        }
    }
}
