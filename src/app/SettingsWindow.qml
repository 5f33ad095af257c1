import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The settings window: one section per subject, each a group of the model's
// properties. Every change is saved at once and applies from the next capture.
ApplicationWindow {
    id: window

    required property SettingsModel model

    title: qsTr("Glintmere Settings")
    width: 560
    height: 640
    minimumWidth: 420
    minimumHeight: 360

    onVisibleChanged: if (visible) model.reload()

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
                        text: window.model.exclusionsApply
                              ? qsTr("Windows of these apps, or with these words in their title, are painted black in every capture, focused or not. This works on X11 only.")
                              : qsTr("This session uses the desktop portal (Wayland): it gives one picture of the screen you chose and no windows, so these exclusions apply on X11 only.")
                    }

                    ExclusionListEditor {
                        objectName: "appsEditor"
                        Layout.fillWidth: true
                        heading: qsTr("Apps (window class, any case)")
                        placeholder: qsTr("App name, e.g. keepassxc")
                        list: window.model.excludedApps
                    }

                    ExclusionListEditor {
                        objectName: "titleWordsEditor"
                        Layout.fillWidth: true
                        heading: qsTr("Words in the window title (any case)")
                        placeholder: qsTr("Title word, e.g. Private Browsing")
                        list: window.model.excludedTitleWords
                    }

                    Button {
                        objectName: "resetExclusions"
                        text: qsTr("Reset to defaults")
                        onClicked: window.model.resetExclusions()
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
                        text: qsTr("Languages, as Tesseract names them, joined by + (eng, eng+deu). Used from the next start.")
                    }
                    TextField {
                        objectName: "ocrLanguages"
                        Layout.fillWidth: true
                        text: window.model.ocrLanguages
                        onEditingFinished: window.model.ocrLanguages = text
                    }
                }
            }

            GroupBox {
                objectName: "startupSection"
                title: qsTr("Startup")
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16

                CheckBox {
                    objectName: "startAtLogin"
                    text: qsTr("Start at login")
                    checked: window.model.startAtLogin
                    onToggled: window.model.startAtLogin = checked
                }
            }

            Label {
                objectName: "problem"
                visible: text.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                wrapMode: Text.Wrap
                color: "firebrick"
                text: window.model.problem
            }

            Item { Layout.preferredHeight: 8 }
        }
    }
}
