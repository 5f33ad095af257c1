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
        name: "DeleteWithUndo"
        when: windowShown

        Component {
            id: storeComponent
            FakeCaptureStore {}
        }

        function openWindow(store) {
            Probe.releaseApps()
            const component = Qt.createComponent("qrc:/Glintmere/app/MainWindow.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, { app: Probe.newApp(store) })
            window.show()
            waitForRendering(window.contentItem)
            return window
        }

        function find(window, name) {
            // A closed dialog is no item of the scene: it is found under its view.
            const item = findChild(window.contentItem, name) || findChild(window.contentItem.parent, name)
                         || findChild(findChild(window.contentItem, "searchView"), name)
            verify(item, "no item named " + name)
            return item
        }

        function chooseFromTheBin(window, item) {
            mouseClick(find(window, "deleteRecentButton"))
            const entry = find(window, item)
            tryVerify(() => entry.visible)
            mouseClick(entry)
        }

        // The toolbar's "Delete the last hour" asks first, naming the span and its
        // count; once confirmed the rows go, the bar says what went, and Undo brings
        // every one back. The last 5 minutes go without a question, with the same bar.
        function test_theBinAsksForLongSpansAndOffersUndo() {
            const store = createTemporaryObject(storeComponent, root)
            const now = Date.now()
            for (let i = 0; i < 3; ++i)
                store.add(new Date(now - (i * 600 + 30) * 1000), ["recent " + i])
            store.add(new Date(now - 3 * 3600 * 1000), ["older"])
            const window = openWindow(store)
            const list = find(window, "secondsList")
            compare(list.count, 4)

            chooseFromTheBin(window, "deleteLastHour")
            const dialog = find(window, "deleteRecentDialog")
            tryCompare(dialog, "opened", true)
            const question = find(window, "deleteRecentQuestion").text
            verify(question.indexOf("3 captures of the last hour") >= 0, question)
            compare(dialog.title, "Delete the last hour")
            compare(list.count, 4)
            mouseClick(find(window, "confirmDeleteRecent"))
            tryCompare(dialog, "visible", false)
            tryCompare(list, "count", 1)
            const bar = find(window, "undoBar")
            tryCompare(bar, "visible", true)
            compare(find(window, "undoMessage").text, "Deleted 3 captures of the last hour")
            compare(store.storedCount(), 4)

            mouseClick(find(window, "undoDeletion"))
            tryCompare(list, "count", 4)
            verify(!bar.visible)
            compare(store.storedCount(), 4)

            chooseFromTheBin(window, "deleteLast5Minutes")
            tryCompare(list, "count", 3)
            verify(!dialog.visible)
            tryCompare(bar, "visible", true)
            compare(find(window, "undoMessage").text, "Deleted 1 capture of the last 5 minutes")
            window.app.brisel.stopCapture()
        }

        // A row's "Delete capture", from its menu by the mouse: the row goes, the bar
        // names its time, and the viewer stays closed.
        function test_aRowsMenuDeletesItWithUndo() {
            const store = createTemporaryObject(storeComponent, root)
            const now = Date.now()
            store.add(new Date(now - 60000), ["older"])
            store.add(new Date(now - 30000), ["newer"])
            const window = openWindow(store)
            const list = find(window, "secondsList")
            compare(list.count, 2)
            const row = list.itemAtIndex(0)
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            const menu = findChild(row, "captureMenu")
            tryCompare(menu, "opened", true)
            mouseClick(findChild(row, "deleteCaptureItem"))
            tryCompare(list, "count", 1)
            verify(!find(window, "captureViewer").visible)
            verify(find(window, "undoMessage").text.startsWith("Deleted the capture of "), find(window, "undoMessage").text)
            mouseClick(find(window, "undoDeletion"))
            tryCompare(list, "count", 2)
            window.app.brisel.stopCapture()
        }

        // The tray's "Delete the last hour" asks in the window, as the toolbar's does.
        function test_theTraysDeleteAsksInTheWindow() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(Date.now() - 600 * 1000), ["recent"])
            const window = openWindow(store)
            verify(Probe.callByName(window, "deleteRecent", 3600))
            const dialog = find(window, "deleteRecentDialog")
            tryCompare(dialog, "opened", true)
            compare(find(window, "deleteRecentQuestion").text,
                    "Delete the one capture of the last hour? Their images and text are removed; you can undo it for 10 seconds.")
            mouseClick(find(window, "cancelDeleteRecent"))
            tryCompare(dialog, "visible", false)
            compare(find(window, "secondsList").count, 1)
            window.app.brisel.stopCapture()
        }

        // A span with nothing in it asks nothing and says so.
        function test_anEmptySpanIsSaid() {
            const store = createTemporaryObject(storeComponent, root)
            store.add(new Date(Date.now() - 3 * 86400 * 1000), ["old"])
            const window = openWindow(store)
            chooseFromTheBin(window, "deleteLastDay")
            tryCompare(find(window, "undoBar"), "visible", true)
            verify(!find(window, "deleteRecentDialog").visible)
            compare(find(window, "undoMessage").text, "No captures to delete in the last day")
            verify(!find(window, "undoDeletion").visible)
            window.app.brisel.stopCapture()
        }
    }
}
