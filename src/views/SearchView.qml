pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The browsing screen: the record newest first, as single captures or as days,
// filtered by the search field; the toolbar switches mode and capture.
Page {
    id: view

    required property Brisel engine
    required property CaptureStore store

    readonly property alias controller: controller
    readonly property string windowTitle: controller.title
    readonly property string windowSubtitle: controller.subtitle

    SearchController {
        id: controller
        engine: view.engine
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 12

            DisplayModePicker {
                objectName: "modePicker"
                mode: controller.mode
                onChosen: mode => controller.mode = mode
            }

            ToolButton {
                objectName: "toggleBrisel"
                text: "Toggle Brisel"
                display: AbstractButton.IconOnly
                icon.name: SymbolIcons.iconName(view.engine && view.engine.isOn ? "pause.fill" : "play.fill")
                icon.color: palette.buttonText
                ToolTip.visible: hovered
                ToolTip.text: view.engine && view.engine.isOn ? qsTr("Capturing: press to pause")
                                                              : qsTr("Paused: press to capture")
                onClicked: controller.toggleEngine()
            }

            Label {
                objectName: "subtitleLabel"
                Layout.fillWidth: true
                elide: Text.ElideMiddle
                opacity: 0.8
                text: controller.subtitle
            }

            TextField {
                objectName: "searchField"
                Layout.preferredWidth: 280
                placeholderText: qsTr("Search")
                selectByMouse: true
                onTextChanged: controller.searchText = text
            }
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        // A new gallery each time the days mode is entered.
        sourceComponent: controller.mode === ViewMode.Days ? dailyComponent : secondsComponent
    }

    Component {
        id: secondsComponent

        ListView {
            id: list
            objectName: "secondsList"
            clip: true
            spacing: 8
            topMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            model: SliceListModel {
                id: slices
                store: view.store
                searchText: controller.searchText
            }

            // A list showing its newest capture keeps showing the newest as captures
            // arrive; one scrolled into the past stays where the user left it (by
            // itself the view would keep the old rows in place and push the new one
            // out of sight above them).
            property bool showingNewest: true
            // No row is current: the view would otherwise follow the first row it
            // showed down the list as newer ones arrive, and scroll back to it after
            // every new search.
            currentIndex: -1
            Connections {
                target: slices
                function onRowsAboutToBeInserted(parent, first, last) {
                    list.showingNewest = first === 0 && list.atYBeginning
                }
                function onRowsInserted(parent, first, last) {
                    if (list.showingNewest)
                        list.positionViewAtBeginning()
                }
            }

            delegate: SliceView {
                width: ListView.view.width - 24
                x: 12
                captures: slices
            }

            add: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
            }
            displaced: Transition {
                NumberAnimation { property: "y"; duration: 200 }
            }

            Label {
                anchors.centerIn: parent
                visible: list.count === 0
                opacity: 0.7
                horizontalAlignment: Text.AlignHCenter
                text: controller.searchText.length > 0
                      ? qsTr("No capture has text matching this search.")
                      : qsTr("No captures yet.\nWhile capture is on, one arrives every 5 seconds.")
            }
        }
    }

    Component {
        id: dailyComponent

        DailyView {
            objectName: "dailyView"
            store: view.store
            searchText: controller.searchText
        }
    }
}
