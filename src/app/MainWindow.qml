import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The one window: the search view, with the export progress as a sheet over it.
ApplicationWindow {
    id: window

    required property GlintmereApp app

    width: 1100
    height: 760
    minimumWidth: 480
    minimumHeight: 360
    title: searchView.windowTitle

    onVisibleChanged: if (visible) app.contentShown()

    // While the record cannot grow or cannot be read whole (a damaged store, failing
    // saves, capture impossible): what is wrong and what to do. Failing saves go at the
    // next good save; a damaged store is offered a rebuild.
    header: Pane {
        objectName: "problemBanner"
        visible: window.app.problem.length > 0
        padding: 10
        background: Rectangle {
            color: Qt.tint(window.palette.window, "#59f6a800")
            border.color: Qt.tint(window.palette.mid, "#80f6a800")
        }

        RowLayout {
            anchors.fill: parent
            spacing: 10

            Image {
                Layout.alignment: Qt.AlignTop
                source: "qrc:/glintmere/tray/warning.svg"
                sourceSize: Qt.size(22, 22)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    objectName: "problemText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.bold: true
                    text: window.app.problem
                }
                Label {
                    objectName: "problemAdvice"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: window.app.problemAdvice
                }
            }

            Button {
                objectName: "rebuildStoreButton"
                Layout.alignment: Qt.AlignVCenter
                visible: window.app.canRebuildStore
                text: qsTr("Rebuild")
                onClicked: window.app.rebuildStore()
            }
        }
    }

    SearchView {
        id: searchView
        objectName: "searchView"
        anchors.fill: parent
        engine: window.app.brisel
        store: window.app.captures
        canOpenSettings: window.app.settings !== null
        onSettingsRequested: window.openSettings()
    }

    // The tray's "Delete the last ...": asked and undone in the window.
    function deleteRecent(seconds) {
        searchView.deleteRecent(seconds)
    }

    // One settings window, made when first asked for and shown again after; from the
    // toolbar and from the tray (which calls it by name).
    property var settingsWindow: null
    function openSettings() {
        if (!window.app.settings)
            return
        if (!settingsWindow)
            settingsWindow = settingsComponent.createObject(window, { settings: window.app.settings,
                                                                      storage: window.app.storage })
        settingsWindow.show()
        settingsWindow.raise()
        settingsWindow.requestActivate()
    }

    Component {
        id: settingsComponent
        SettingsWindow {
            objectName: "settingsWindow"
        }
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
                day: window.app.exportDay
                location: window.app.exportLocation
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
