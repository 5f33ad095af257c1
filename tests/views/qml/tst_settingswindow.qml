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
        name: "SettingsWindow"
        when: windowShown

        Component {
            id: modelComponent
            SettingsModel {}
        }

        // The probe holds the private HOME: touched first, so no setting reaches the real one.
        function initTestCase() {
            Probe.stopConsole()
        }

        function openWindow() {
            const component = Qt.createComponent("qrc:/Glintmere/views/SettingsWindow.qml")
            verify(component.status === Component.Ready, component.errorString())
            // The model outlives the window (it lives as long as the root), as the program's does.
            const window = createTemporaryObject(component, root, { settings: modelComponent.createObject(root) })
            window.show()
            waitForRendering(window.contentItem)
            return window
        }

        function find(window, name, parent) {
            const item = findChild(parent || window.contentItem, name)
            verify(item, "no item named " + name)
            return item
        }

        function texts(list) {
            const result = []
            for (let row = 0; row < list.count; ++row)
                result.push(list.data(list.index(row, 0), Qt.UserRole + 1))
            return result
        }

        // Each change goes to the settings file at once: a model made afterwards reads it.
        function test_editsTheListsAndSavesThem() {
            const window = openWindow()
            const apps = window.settings.excludedApps
            const titles = window.settings.excludedTitleWords
            verify(texts(apps).indexOf("KeePassXC") >= 0)
            const defaultTitles = titles.count

            const editor = find(window, "appsEditor")
            const field = find(window, "newEntry", editor)
            field.forceActiveFocus()
            field.text = "Signal"
            mouseClick(find(window, "addEntry", editor))
            compare(field.text, "")
            compare(texts(apps)[apps.count - 1], "Signal")
            verify(!apps.append("signal"), "a repeat in another case is refused")
            verify(!apps.append("   "), "an empty entry is refused")

            verify(titles.remove(0))
            verify(titles.replace(0, "Banking"))
            compare(titles.count, defaultTitles - 1)

            const reread = createTemporaryObject(modelComponent, root)
            compare(texts(reread.excludedApps), texts(apps))
            compare(texts(reread.excludedTitleWords), texts(titles))

            mouseClick(find(window, "resetExclusions"))
            compare(titles.count, defaultTitles)
            verify(texts(apps).indexOf("Signal") < 0)
            compare(texts(createTemporaryObject(modelComponent, root).excludedApps), texts(apps))
        }

        function test_refusesAnOcrLanguageListThatIsNoList() {
            const window = openWindow()
            const before = window.settings.ocrLanguages
            window.settings.ocrLanguages = "../../etc/passwd"
            compare(window.settings.ocrLanguages, before)
            verify(window.settings.problem.length > 0)
            window.settings.ocrLanguages = "eng+deu"
            compare(window.settings.problem, "")
            compare(createTemporaryObject(modelComponent, root).ocrLanguages, "eng+deu")
            window.settings.ocrLanguages = before
        }

        // The probe's tessdata holds eng and deu: those are offered, and a language
        // without its data is refused.
        function test_offersTheInstalledLanguagesAndRefusesAMissingOne() {
            const window = openWindow()
            window.settings.ocrLanguages = "eng"
            compare(window.settings.installedLanguages, ["deu", "eng"])
            const field = find(window, "ocrLanguages")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick("x")
            keyClick("y")
            keyClick("z")
            keyClick(Qt.Key_Return)
            compare(window.settings.ocrLanguages, "eng")
            compare(field.text, "eng")
            verify(window.settings.problem.indexOf("xyz") >= 0, window.settings.problem)
            verify(find(window, "problem").visible)

            // By keyboard: the boxes may lie below the fold of the test's small window.
            const press = function (name) {
                const box = find(window, name)
                box.forceActiveFocus()
                keyClick(Qt.Key_Space)
                return box
            }
            verify(!find(window, "language_deu").checked)
            verify(find(window, "language_eng").checked)
            press("language_deu")
            compare(window.settings.ocrLanguages, "eng+deu")
            compare(window.settings.problem, "")
            press("language_eng")
            compare(window.settings.ocrLanguages, "deu")
            const last = press("language_deu")
            compare(window.settings.ocrLanguages, "deu") // the last one stays
            verify(last.checked)
            verify(window.settings.problem.length > 0)
            window.settings.ocrLanguages = "eng"
        }

        Component {
            id: storeComponent
            FakeCaptureStore {}
        }

        // The size limit takes decimals, as the settings file does; what is no number
        // leaves the limit as it was.
        function test_sizeLimitTakesDecimals_data() {
            return [
                { tag: "a half", typed: "2.5", gigabytes: 2.5, shown: "2.5" },
                { tag: "megabytes", typed: "0.005", gigabytes: 0.005, shown: "0.005" },
                { tag: "whole", typed: "12", gigabytes: 12, shown: "12" },
                { tag: "no number", typed: ".", gigabytes: 7, shown: "7" },
                { tag: "nothing", typed: "", gigabytes: 7, shown: "7" },
                { tag: "a group separator", typed: "2,5", gigabytes: 7, shown: "7" },
            ]
        }
        function test_sizeLimitTakesDecimals(data) {
            Probe.releaseApps()
            const app = Probe.newAppWithSettings(createTemporaryObject(storeComponent, root))
            app.storage.maxGigabytes = 7
            const component = Qt.createComponent("qrc:/Glintmere/views/SettingsWindow.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = createTemporaryObject(component, root, { settings: app.settings, storage: app.storage })
            window.show()
            waitForRendering(window.contentItem)
            const field = find(window, "maxGigabytes")
            compare(field.displayText, "7")
            field.contentItem.forceActiveFocus()
            field.contentItem.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of data.typed)
                keyClick(c)
            keyClick(Qt.Key_Return)
            compare(app.storage.maxGigabytes, data.gigabytes)
            tryCompare(field, "displayText", data.shown)
            Probe.releaseApps()
        }

        function test_saysWhereExclusionsApply() {
            const window = openWindow()
            const note = find(window, "exclusionNote")
            verify(note.text.indexOf("X11 only") >= 0, note.text)
        }
    }
}
