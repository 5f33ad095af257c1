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

        function openWindow(store) {
            Probe.releaseApps() // those of earlier tests, whose windows are gone
            const app = Probe.newApp(store)
            const component = Qt.createComponent("qrc:/Glintmere/app/MainWindow.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, { app: app })
            window.show()
            waitForRendering(window.contentItem)
            return window
        }

        function find(window, name) {
            const item = findChild(window.contentItem, name) || findChild(window.overlay, name)
            verify(item, "no item named " + name)
            return item
        }

        function cleanup() {
            Probe.stopConsole()
        }

        function test_titleFollowsTheMode() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            compare(window.title, "Live View")
            mouseClick(find(window, "segmentDays"))
            compare(window.title, "Daily View")
            verify(find(window, "dailyView"))
            mouseClick(find(window, "segmentSeconds"))
            compare(window.title, "Live View")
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
            compare(window.title, "Live View — Movie exported to: " + movie)
            compare(find(window, "subtitleLabel").text, "Movie exported to: " + movie)
            Probe.startConsole()
            Probe.postText("url-for-movie-created", "not a url")
            compare(window.title, "Live View — Movie exported to: " + movie)
            // The window's and the search view's receivers both complain.
            compare(Probe.consoleLines().filter(l => l.startsWith("Unable to convert notification object to url: notif -> ")).length, 2)
            find(window, "exportSheet").close()
        }

        function test_exportSheetFollowsTheEvents() {
            const window = openWindow(createTemporaryObject(storeComponent, root))
            window.app.brisel.stopCapture()
            const sheet = find(window, "exportSheet")
            verify(!sheet.visible)
            Probe.postNothing("starting-movie-creation")
            tryVerify(() => sheet.opened)
            const view = find(window, "movieProgressView")
            compare(view.width, 600)
            compare(view.height, 400)
            Probe.postFloat("progress-movie-creation", 0.5)
            compare(view.progress, 0.5)
            Probe.postUrl("url-for-movie-created", "file:///tmp/fancy_export.mov")
            compare(find(window, "titleLabel").text, "Timelapse Created 🎉")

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
    }
}
