import QtQuick
import QtTest
import Glintmere
import GlintmereTest

Item {
    id: root
    width: 700
    height: 500

    TestCase {
        id: testCase
        name: "MovieProgressView"
        when: windowShown

        function cleanup() {
            Probe.stopConsole()
            Probe.setOpenerExit(0) // a test that failed half way leaves no failing opener behind
        }

        Component {
            id: viewComponent
            MovieProgressView {}
        }

        function test_twoStatesFollowTheUrl_data() {
            return [
                { tag: "making", url: "", failure: "", progress: 0.5, title: "Creating Timelapse...", button: false },
                { tag: "made early", url: "file:///tmp/fancy_export.mov", failure: "", progress: 0.2, title: "Timelapse Created 🎉", button: true },
                { tag: "made", url: "file:///tmp/fancy_export.mov", failure: "", progress: 1, title: "Timelapse Created 🎉", button: true },
                { tag: "failed", url: "", failure: "The movie export failed: cannot write: No space left on device", progress: 0.5,
                  title: "Timelapse Not Created", button: false }
            ]
        }
        function test_twoStatesFollowTheUrl(data) {
            const view = createTemporaryObject(viewComponent, root, { progress: data.progress, url: data.url, failure: data.failure })
            compare(findChild(view, "titleLabel").text, data.title)
            compare(findChild(view, "progressBar").value, data.progress)
            compare(findChild(view, "progressBar").visible, data.failure === "")
            compare(findChild(view, "failureLabel").visible, data.failure !== "")
            compare(findChild(view, "failureLabel").text, data.failure)
            compare(findChild(view, "viewMovieButton").visible, data.button)
            compare(view.width, 600)
            compare(view.height, 400)
        }

        function test_closeButtonOnlyHides() {
            const url = "file:///tmp/fancy_export.mov"
            const view = createTemporaryObject(viewComponent, root, { progress: 0.7, url: url, isShowing: true })
            const close = findChild(view, "closeButton")
            compare(close.x + close.width, view.width)
            compare(close.y, 0)
            mouseClick(close)
            verify(!view.isShowing)
            compare(view.progress, 0.7)
            compare(view.url.toString(), url)
        }

        function test_viewMovieOpensItEachTime() {
            const url = "file:///tmp/fancy_export.mov"
            const view = createTemporaryObject(viewComponent, root, { progress: 1, url: url })
            Probe.startConsole()
            const before = Probe.openedUrls().length
            mouseClick(findChild(view, "viewMovieButton"))
            mouseClick(findChild(view, "viewMovieButton"))
            compare(Probe.consoleLines(), ["Open Export URL", "Open Export URL"])
            tryVerify(() => Probe.openedUrls().length === before + 2)
            compare(Probe.openedUrls()[before].toString(), url)
            verify(!findChild(view, "openProblemLabel").visible)
        }

        // No program for movies: the sheet says so instead of nothing happening.
        function test_viewMovieSaysWhenNothingOpensIt() {
            const view = createTemporaryObject(viewComponent, root, { progress: 1, url: "file:///tmp/fancy_export.mov" })
            const problem = findChild(view, "openProblemLabel")
            Probe.setOpenerExit(3)
            mouseClick(findChild(view, "viewMovieButton"))
            tryVerify(() => problem.visible)
            verify(problem.text.indexOf("no program on this computer opens this kind of file") >= 0, problem.text)
            Probe.setOpenerExit(0)
            mouseClick(findChild(view, "viewMovieButton"))
            verify(!problem.visible, "the old reason stays after a new attempt")
        }
    }
}
