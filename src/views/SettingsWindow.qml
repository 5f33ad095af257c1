import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The settings window: one section per subject, each bound to a group of a model's
// properties. Every change is saved at once and applies from the next capture.
ApplicationWindow {
    id: settingsWindow

    required property SettingsModel settings
    // What the record takes and how long it is kept; the section is left out without it.
    property StorageSettings storage: null

    title: qsTr("Settings — Glintmere")
    width: 560
    height: 680
    minimumWidth: 420
    minimumHeight: 360

    onVisibleChanged: {
        if (!visible)
            return
        settings.reload()
        if (storage)
            storage.refresh()
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 16

            Item { Layout.preferredHeight: 4 }

            GroupBox {
                objectName: "privacySection"
                title: qsTr("Excluded windows")
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8

                    Label {
                        objectName: "exclusionNote"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: settingsWindow.settings.exclusionsApply
                              ? qsTr("Windows of these apps, or with these words in their title, are painted black in every capture, focused or not. This works on X11 only.")
                              : qsTr("This session uses the desktop portal (Wayland): it gives one picture of the screen you chose and no windows, so these exclusions apply on X11 only.")
                    }

                    ExclusionListEditor {
                        objectName: "appsEditor"
                        Layout.fillWidth: true
                        heading: qsTr("Apps (window class, any case)")
                        placeholder: qsTr("App name, e.g. keepassxc")
                        list: settingsWindow.settings.excludedApps
                    }

                    ExclusionListEditor {
                        objectName: "titleWordsEditor"
                        Layout.fillWidth: true
                        heading: qsTr("Words in the window title (any case)")
                        placeholder: qsTr("Title word, e.g. Private Browsing")
                        list: settingsWindow.settings.excludedTitleWords
                    }

                    Button {
                        objectName: "resetExclusions"
                        text: qsTr("Reset to defaults")
                        onClicked: settingsWindow.settings.resetExclusions()
                    }
                }
            }

            GroupBox {
                objectName: "recognitionSection"
                title: qsTr("Text recognition")
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16

                ColumnLayout {
                    anchors.fill: parent
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Languages, as Tesseract names them, joined by + (eng, eng+deu). Used from the next capture on; each needs its Tesseract data installed.")
                    }
                    TextField {
                        objectName: "ocrLanguages"
                        Layout.fillWidth: true
                        text: settingsWindow.settings.ocrLanguages
                        onEditingFinished: settingsWindow.settings.ocrLanguages = text
                    }
                    Flow {
                        objectName: "installedLanguages"
                        Layout.fillWidth: true
                        spacing: 8

                        Label {
                            topPadding: 10
                            text: settingsWindow.settings.installedLanguages.length > 0 ? qsTr("Installed:") : qsTr("No language data is installed (Debian packages tesseract-ocr-eng, tesseract-ocr-deu, ...).")
                        }
                        Repeater {
                            model: settingsWindow.settings.installedLanguages
                            CheckBox {
                                required property string modelData
                                objectName: "language_" + modelData
                                text: modelData
                                checked: settingsWindow.settings.chosenLanguages.indexOf(modelData) >= 0
                                onToggled: settingsWindow.settings.chooseLanguage(modelData, checked)
                            }
                        }
                    }
                }
            }

            GroupBox {
                objectName: "startupSection"
                title: qsTr("Startup")
                visible: settingsWindow.settings.canStartAtLogin
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16

                CheckBox {
                    objectName: "startAtLogin"
                    text: qsTr("Start at login")
                    checked: settingsWindow.settings.startAtLogin
                    onToggled: settingsWindow.settings.startAtLogin = checked
                }
            }

            GroupBox {
                objectName: "storageGroup"
                title: qsTr("Storage")
                visible: settingsWindow.storage !== null
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16

                Loader {
                    active: settingsWindow.storage !== null
                    sourceComponent: StorageSection {
                        objectName: "storageSection"
                        storage: settingsWindow.storage
                    }
                }
            }

            Label {
                objectName: "problem"
                visible: text.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                wrapMode: Text.Wrap
                color: Qt.tint(palette.windowText, "#c0d03030")
                text: settingsWindow.settings.problem
            }

            Item { Layout.preferredHeight: 8 }
        }
    }
}
