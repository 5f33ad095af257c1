pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Glintmere

// The one window: the search view, with the export progress as a sheet over it.
ApplicationWindow {
    id: window

    required property GlintmereApp app

    width: 1100
    height: 760
    minimumWidth: 480
    minimumHeight: 360
    title: searchView.windowSubtitle.length > 0 ? searchView.windowTitle + " — " + searchView.windowSubtitle
                                                : searchView.windowTitle

    onVisibleChanged: if (visible) app.contentShown()

    SearchView {
        id: searchView
        objectName: "searchView"
        anchors.fill: parent
        engine: window.app.brisel
        store: window.app.captures
    }

    Popup {
        id: exportSheet
        objectName: "exportSheet"
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: window.app.sheetDismissed()

        // A fresh view each time the sheet opens.
        contentItem: Loader {
            objectName: "sheetLoader"
            active: exportSheet.visible
            sourceComponent: MovieProgressView {
                objectName: "movieProgressView"
                progress: window.app.exportProgress
                url: window.app.exportedUrl
                failure: window.app.exportFailure
                isShowing: window.app.isExporting
                onIsShowingChanged: if (!isShowing) window.app.isExporting = false
            }
        }
    }

    Connections {
        target: window.app
        function onIsExportingChanged() {
            if (window.app.isExporting)
                exportSheet.open()
            else
                exportSheet.close()
        }
    }

    Component.onCompleted: if (app.isExporting) exportSheet.open()
}
