import QtQuick
import QtQuick.Controls
import QtTest
import Glintmere
import GlintmereTest

// Every dialog and secondary window lays itself out when shown and when its window is
// resized: sizes bound to one another in a circle make the engine warn of a binding
// loop, and leave the layout to whichever value was evaluated last.
Item {
    id: root
    width: 400
    height: 300

    TestCase {
        name: "DialogLayouts"
        when: windowShown

        Component {
            id: storeComponent
            FakeCaptureStore {}
        }

        function mainWindow() {
            Probe.releaseApps()
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(Date.now() - 60 * 1000), ["a recent capture"])
            const component = Qt.createComponent("qrc:/Glintmere/app/MainWindow.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, { app: Probe.newAppWithSettings(store) })
            window.app.brisel.stopCapture()
            window.show()
            waitForRendering(window.contentItem)
            return window
        }

        function find(window, name) {
            const item = findChild(window.contentItem, name) || findChild(window.contentItem.parent, name)
                         || findChild(findChild(window.contentItem, "searchView"), name)
            verify(item, "no item named " + name)
            return item
        }

        function ownWindow(path, properties) {
            const component = Qt.createComponent(path)
            verify(component.status === Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, properties)
            window.show()
            waitForRendering(window.contentItem)
            resize(window)
        }

        // As the user drags the window (or the one behind an open dialog) to another width.
        function resize(window) {
            window.width = 490
            waitForRendering(window.contentItem)
        }

        function showSettings() {
            const window = mainWindow()
            window.openSettings()
            const settings = window.settingsWindow
            tryVerify(() => settings.visible)
            waitForRendering(settings.contentItem)
            resize(settings)
            settings.close()
        }

        function showExportSheet() {
            const window = mainWindow()
            const sheet = find(window, "exportSheet")
            ExportRequest.requestDay(new Date(2024, 0, 1))
            Probe.postNothing("starting-movie-creation")
            tryVerify(() => sheet.opened)
            waitForRendering(window.contentItem)
            resize(window)
            sheet.close()
        }

        function showDeleteRecent() {
            const window = mainWindow()
            window.deleteRecent(3600)
            const dialog = find(window, "deleteRecentDialog")
            tryCompare(dialog, "opened", true)
            waitForRendering(window.contentItem)
            resize(window)
            dialog.close()
        }

        function showDeleteDay() {
            const window = mainWindow()
            mouseClick(find(window, "segmentDays"))
            const days = find(window, "dailyView")
            days.confirmDeleteDay(new Date(), 1)
            const dialog = find(window, "deleteDayDialog")
            tryCompare(dialog, "opened", true)
            waitForRendering(window.contentItem)
            resize(window)
            dialog.close()
        }

        function showStoreProblem() {
            ownWindow("qrc:/Glintmere/app/StoreProblemWindow.qml", {
                problem: Probe.newStoreProblem("The disk is full, so the store's journal cannot be written.",
                                               "/home/someone/.local/share/Glintmere/Glintmere.sqlite")
            })
        }

        function showStoreOpening() {
            ownWindow("qrc:/Glintmere/app/StoreOpeningWindow.qml", { opening: Probe.newStoreOpening() })
        }

        function test_showsWithoutBindingLoops_data() {
            return [
                { tag: "settings window", show: showSettings },
                { tag: "export sheet", show: showExportSheet },
                { tag: "delete recent", show: showDeleteRecent },
                { tag: "delete day", show: showDeleteDay },
                { tag: "store problem window", show: showStoreProblem },
                { tag: "store opening window", show: showStoreOpening },
            ]
        }

        function test_showsWithoutBindingLoops(data) {
            Probe.takeBindingLoops()
            data.show()
            compare(Probe.takeBindingLoops(), [])
        }

        function cleanupTestCase() {
            Probe.releaseApps()
        }
    }
}
