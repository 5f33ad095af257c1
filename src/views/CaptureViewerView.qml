import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Glintmere

// One capture at full size: fitted to the view, zoomed and panned, with the lines
// matching the search outlined on it, its time, the actions on it, and its day
// as a timeline to step and scrub through.
FocusScope {
    id: root

    required property CaptureStore store
    required property string searchText

    readonly property alias viewer: viewer
    // The picture drawn is the current capture's, decoded: outlines show only then,
    // never over a neighbour's picture still on screen.
    readonly property bool showingCurrent: picture.status === Image.Ready && viewer.hasCapture
                                           && String(picture.source) === String(viewer.imageUrl)
    readonly property alias zoom: pictureView.zoom

    signal closed()

    function open(sliceId) {
        viewer.open(sliceId)
        pictureView.fitted = true
        root.forceActiveFocus()
    }

    CaptureViewer {
        id: viewer
        store: root.store
        searchText: root.searchText
    }

    Keys.onPressed: event => {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        switch (event.key) {
        case Qt.Key_Escape:
        case Qt.Key_Back:
            root.closed(); break
        case Qt.Key_Left:
            viewer.step(-1); break
        case Qt.Key_Right:
            viewer.step(1); break
        case Qt.Key_PageUp:
            viewer.stepMinute(-1); break
        case Qt.Key_PageDown:
            viewer.stepMinute(1); break
        case Qt.Key_Up:
            timeline.zoomBy(1); break
        case Qt.Key_Down:
            timeline.zoomBy(-1); break
        case Qt.Key_Home:
            viewer.toDayStart(); break
        case Qt.Key_End:
            viewer.toDayEnd(); break
        case Qt.Key_F3:
        case Qt.Key_Return:
        case Qt.Key_Enter:
            viewer.stepMatch(shift ? -1 : 1); break
        case Qt.Key_Plus:
        case Qt.Key_Equal:
            pictureView.zoomBy(1.25); break
        case Qt.Key_Minus:
            pictureView.zoomBy(1 / 1.25); break
        case Qt.Key_0:
            pictureView.fitted = true; break
        case Qt.Key_1:
            pictureView.zoomTo(1); break
        case Qt.Key_Tab:
            // Reached only while no control has the focus: Tab starts at the viewer's
            // own first control rather than at the window's.
            backButton.forceActiveFocus(Qt.TabFocusReason); break
        default:
            return
        }
        event.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The capture's time, where it stands in its day and in the search, and what
        // can be done with it.
        Pane {
            Layout.fillWidth: true
            padding: 6

            RowLayout {
                id: toolbarRow
                anchors.fill: parent
                spacing: 8

                // The width the bar needs with the actions as buttons. Measured from the
                // part that never folds, so that folding, which changes the row's own
                // implicit width, does not feed back into whether to fold.
                readonly property real withActionsWidth: fixedPart.implicitWidth + spacing + actionButtons.implicitWidth
                readonly property bool foldActions: width > 0 && width < withActionsWidth

                // The time, the steps and the zoom.
                RowLayout {
                    id: fixedPart
                    Layout.fillWidth: true
                    spacing: toolbarRow.spacing

                    ToolButton {
                        id: backButton
                        objectName: "viewerBack"
                        text: qsTr("Back")
                        icon.name: SymbolIcons.iconName("chevron.backward")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Back to the list (Esc)")
                        onClicked: root.closed()
                    }

                    ToolButton {
                        objectName: "previousCapture"
                        display: AbstractButton.IconOnly
                        text: qsTr("Previous capture")
                        icon.name: SymbolIcons.iconName("chevron.left")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Previous capture (Left)")
                        onClicked: viewer.step(-1)
                    }

                    ColumnLayout {
                        spacing: 0
                        RowLayout {
                            spacing: 10
                            Label {
                                objectName: "captureTimeLabel"
                                font.bold: true
                                text: viewer.hasCapture ? viewer.captureTime.toLocaleTimeString(Qt.locale(), "HH:mm:ss") : ""
                            }
                            Label {
                                objectName: "captureMonitorLabel"
                                visible: viewer.hasCapture && root.store.monitorNumbers.length > 1
                                opacity: 0.75
                                text: qsTr("Monitor %1").arg(viewer.monitor)
                            }
                            // The window in front: its app and title, cut where long.
                            Label {
                                objectName: "captureWindowLabel"
                                visible: text.length > 0
                                Layout.maximumWidth: 320
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                opacity: 0.75
                                text: viewer.appName.length > 0 && viewer.windowTitle.length > 0
                                      ? qsTr("%1 — %2").arg(viewer.appName).arg(viewer.windowTitle)
                                      : viewer.appName + viewer.windowTitle
                            }
                        }
                        Label {
                            objectName: "captureDayLabel"
                            opacity: 0.75
                            font.pixelSize: 12
                            text: viewer.hasCapture
                                  ? qsTr("%1 · capture %2 of %3")
                                    .arg(viewer.captureTime.toLocaleDateString(Qt.locale(), Locale.LongFormat))
                                    .arg(viewer.captureNumber).arg(viewer.captureCount)
                                  : ""
                        }
                    }

                    ToolButton {
                        objectName: "nextCapture"
                        display: AbstractButton.IconOnly
                        text: qsTr("Next capture")
                        icon.name: SymbolIcons.iconName("chevron.right")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Next capture (Right)")
                        onClicked: viewer.step(1)
                    }

                    ToolSeparator { visible: root.searchText.length > 0 }

                    ToolButton {
                        objectName: "previousMatch"
                        visible: root.searchText.length > 0
                        display: AbstractButton.IconOnly
                        text: qsTr("Previous match")
                        icon.name: SymbolIcons.iconName("chevron.up")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Previous matching capture (Shift+F3)")
                        onClicked: viewer.stepMatch(-1)
                    }

                    Label {
                        objectName: "matchLabel"
                        visible: root.searchText.length > 0
                        text: viewer.matchNumber > 0
                              ? qsTr("match %1 of %2").arg(viewer.matchNumber).arg(viewer.matchCount)
                              : viewer.matchCount > 0 ? qsTr("%1 matches this day").arg(viewer.matchCount)
                                                      : qsTr("no match this day")
                    }

                    ToolButton {
                        objectName: "nextMatch"
                        visible: root.searchText.length > 0
                        display: AbstractButton.IconOnly
                        text: qsTr("Next match")
                        icon.name: SymbolIcons.iconName("chevron.down")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Next matching capture (F3)")
                        onClicked: viewer.stepMatch(1)
                    }

                    Item { Layout.fillWidth: true }

                    ToolButton {
                        objectName: "zoomOut"
                        display: AbstractButton.IconOnly
                        text: qsTr("Zoom out")
                        icon.name: SymbolIcons.iconName("minus.magnifyingglass")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Zoom out (-)")
                        onClicked: pictureView.zoomBy(1 / 1.25)
                    }
                    ToolButton {
                        objectName: "zoomFit"
                        text: pictureView.fitted ? qsTr("Fit") : Math.round(pictureView.zoom * 100) + " %"
                        Layout.preferredWidth: implicitWidth
                        ToolTip.visible: hovered
                        ToolTip.text: pictureView.fitted ? qsTr("Fitted to the window; press for 100 % (1)")
                                                         : qsTr("Fit to the window (0)")
                        onClicked: if (pictureView.fitted) pictureView.zoomTo(1); else pictureView.fitted = true
                    }
                    ToolButton {
                        objectName: "zoomIn"
                        display: AbstractButton.IconOnly
                        text: qsTr("Zoom in")
                        icon.name: SymbolIcons.iconName("plus.magnifyingglass")
                        icon.color: palette.buttonText
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Zoom in (+)")
                        onClicked: pictureView.zoomBy(1.25)
                    }

                    ToolSeparator {}
                }

                // The capture's actions, folded into a menu when the bar is too narrow
                // for them (the time, steps and zoom keep their place).
                RowLayout {
                    id: actionButtons
                    spacing: 8
                    visible: !toolbarRow.foldActions

                    ToolButton {
                        objectName: "copyText"
                        text: qsTr("Copy text")
                        icon.name: SymbolIcons.iconName("doc.on.doc")
                        icon.color: palette.buttonText
                        enabled: viewer.lines.length > 0
                        onClicked: viewer.copyText()
                    }
                    ToolButton {
                        objectName: "openImage"
                        text: qsTr("Open image")
                        icon.name: SymbolIcons.iconName("photo")
                        icon.color: palette.buttonText
                        enabled: viewer.hasCapture
                        onClicked: viewer.openImage()
                    }
                    ToolButton {
                        objectName: "showInFolder"
                        text: qsTr("Show in folder")
                        icon.name: SymbolIcons.iconName("folder")
                        icon.color: palette.buttonText
                        enabled: viewer.hasCapture
                        onClicked: viewer.showInFolder()
                    }
                    ToolButton {
                        objectName: "deleteCapture"
                        text: qsTr("Delete capture")
                        icon.name: SymbolIcons.iconName("trash")
                        icon.color: palette.buttonText
                        enabled: viewer.hasCapture
                        onClicked: viewer.deleteCurrent()
                    }
                }

                ToolButton {
                    id: moreButton
                    objectName: "moreActions"
                    visible: toolbarRow.foldActions
                    display: AbstractButton.IconOnly
                    text: qsTr("More actions")
                    icon.name: SymbolIcons.iconName("ellipsis.circle")
                    icon.color: palette.buttonText
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: moreMenu.open()

                    Menu {
                        id: moreMenu
                        objectName: "moreActionsMenu"
                        y: parent.height

                        MenuItem {
                            objectName: "copyTextItem"
                            text: qsTr("Copy text")
                            enabled: viewer.lines.length > 0
                            onTriggered: viewer.copyText()
                        }
                        MenuItem {
                            objectName: "openImageItem"
                            text: qsTr("Open image")
                            enabled: viewer.hasCapture
                            onTriggered: viewer.openImage()
                        }
                        MenuItem {
                            objectName: "showInFolderItem"
                            text: qsTr("Show in folder")
                            enabled: viewer.hasCapture
                            onTriggered: viewer.showInFolder()
                        }
                        MenuItem {
                            objectName: "deleteCaptureItem"
                            text: qsTr("Delete capture")
                            enabled: viewer.hasCapture
                            onTriggered: viewer.deleteCurrent()
                        }
                    }
                }
            }
        }

        // Why "Open image" or "Show in folder" came to nothing.
        Label {
            objectName: "actionProblemLabel"
            Layout.fillWidth: true
            Layout.margins: 6
            visible: text.length > 0
            wrapMode: Text.Wrap
            font.bold: true
            text: viewer.actionProblem
        }

        // F3 at the last match, Shift+F3 at the first.
        Label {
            objectName: "matchNoticeLabel"
            Layout.fillWidth: true
            Layout.margins: 6
            visible: text.length > 0
            wrapMode: Text.Wrap
            text: viewer.matchNotice
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Flickable {
                id: pictureView
                objectName: "pictureView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                readonly property size imageSize: viewer.imageSize
                readonly property bool hasSize: imageSize.width > 0 && imageSize.height > 0
                // A hidden window (closed to the tray) keeps no decoded picture: the
                // shown one and its neighbours are decoded again on showing.
                readonly property bool decodes: hasSize && Window.visibility !== Window.Hidden
                // Fitting never enlarges a capture smaller than the view.
                readonly property real fitZoom: hasSize ? Math.min(1, width / imageSize.width, height / imageSize.height) : 1
                property bool fitted: true
                property real freeZoom: 1
                readonly property real zoom: fitted ? fitZoom : freeZoom

                contentWidth: Math.max(width, canvas.width)
                contentHeight: Math.max(height, canvas.height)
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: ScrollBar {}

                // Zooms about a point of the view (its centre by default), keeping
                // what is under it in place.
                function zoomTo(target, px, py) {
                    const x = px === undefined ? width / 2 : px
                    const y = py === undefined ? height / 2 : py
                    const old = zoom
                    const next = Math.max(Math.min(fitZoom, 0.1), Math.min(8, target))
                    const imageX = (contentX + x - canvas.x) / old
                    const imageY = (contentY + y - canvas.y) / old
                    freeZoom = next
                    fitted = false
                    contentX = Math.max(0, Math.min(contentWidth - width, imageX * next + canvas.x - x))
                    contentY = Math.max(0, Math.min(contentHeight - height, imageY * next + canvas.y - y))
                }
                function zoomBy(factor, px, py) { zoomTo(zoom * factor, px, py) }

                Item {
                    id: canvas
                    width: pictureView.imageSize.width * pictureView.zoom
                    height: pictureView.imageSize.height * pictureView.zoom
                    x: Math.max(0, (pictureView.width - width) / 2)
                    y: Math.max(0, (pictureView.height - height) / 2)

                    // Decoded at the drawn size (in steps of an eighth, the steps JPEG
                    // decodes at cheaply), never larger than the capture.
                    readonly property real decodeScale: Math.min(1, Math.ceil(pictureView.zoom * Screen.devicePixelRatio * 8) / 8)
                    readonly property size decodeSize: Qt.size(Math.ceil(pictureView.imageSize.width * decodeScale),
                                                               Math.ceil(pictureView.imageSize.height * decodeScale))

                    // The last picture drawn stays until the next is decoded, so that a
                    // held key never flashes an empty view.
                    Image {
                        id: backdrop
                        anchors.fill: parent
                        asynchronous: true
                        smooth: true
                        sourceSize: canvas.decodeSize
                        visible: !root.showingCurrent
                    }

                    Image {
                        id: picture
                        objectName: "viewerPicture"
                        anchors.fill: parent
                        asynchronous: true
                        smooth: true
                        mipmap: pictureView.zoom < 0.5
                        sourceSize: canvas.decodeSize
                        source: pictureView.decodes ? viewer.imageUrl : ""
                        onStatusChanged: if (status === Image.Ready) backdrop.source = source
                        // A closed viewer holds no picture.
                        onSourceChanged: if (String(source) === "") backdrop.source = ""
                    }

                    Repeater {
                        objectName: "outlines"
                        model: root.showingCurrent ? viewer.outlines : []
                        delegate: Rectangle {
                            required property rect modelData
                            x: modelData.x * pictureView.zoom - 3
                            y: modelData.y * pictureView.zoom - 3
                            width: modelData.width * pictureView.zoom + 6
                            height: modelData.height * pictureView.zoom + 6
                            radius: 3
                            color: Qt.rgba(1, 0.85, 0, 0.18)
                            border.width: 2
                            border.color: "#f5a300"
                        }
                    }
                }

                // The neighbours, decoded ahead at the same size; never drawn.
                Repeater {
                    model: viewer.decodeSlotCount
                    delegate: Image {
                        required property int index
                        visible: false
                        asynchronous: true
                        sourceSize: canvas.decodeSize
                        source: pictureView.decodes && index < viewer.decodeSlots.length ? viewer.decodeSlots[index] : ""
                    }
                }

                MouseArea {
                    // Under the flick: drags pan; wheel and double-click zoom.
                    width: pictureView.contentWidth
                    height: pictureView.contentHeight
                    acceptedButtons: Qt.LeftButton
                    onDoubleClicked: mouse => {
                        if (pictureView.fitted)
                            pictureView.zoomTo(1, mouse.x - pictureView.contentX, mouse.y - pictureView.contentY)
                        else
                            pictureView.fitted = true
                    }
                    onWheel: wheel => {
                        if (wheel.modifiers & Qt.ControlModifier) {
                            pictureView.zoomBy(wheel.angleDelta.y > 0 ? 1.25 : 1 / 1.25,
                                               wheel.x - pictureView.contentX, wheel.y - pictureView.contentY)
                            wheel.accepted = true
                        } else {
                            wheel.accepted = false
                        }
                    }
                    onPressed: root.forceActiveFocus()
                }

                Label {
                    anchors.centerIn: parent
                    visible: viewer.hasCapture && (!pictureView.hasSize || picture.status === Image.Error)
                    opacity: 0.7
                    text: qsTr("The picture of this capture cannot be read.")
                }

                BusyIndicator {
                    anchors.centerIn: parent
                    running: pictureView.hasSize && picture.status === Image.Loading && backdrop.status !== Image.Ready
                    visible: running
                }
            }

            // Captures recognised before boxes were kept: the matching lines, listed.
            Pane {
                objectName: "matchList"
                visible: viewer.unplacedMatches.length > 0
                Layout.fillHeight: true
                Layout.preferredWidth: 260
                padding: 10

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        font.bold: true
                        wrapMode: Text.Wrap
                        text: qsTr("Matching lines")
                    }
                    Label {
                        Layout.fillWidth: true
                        opacity: 0.7
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        text: qsTr("This capture was recorded before places on the picture were kept.")
                    }
                    ListView {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 4
                        model: viewer.unplacedMatches
                        delegate: Label {
                            required property string modelData
                            width: ListView.view.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: modelData
                        }
                    }
                }
            }
        }

        // The day: captures, matches and the capture shown; press or drag to scrub. The
        // wheel, the buttons or Up and Down zoom it to the hour and the ten minutes around
        // the capture shown.
        Pane {
            Layout.fillWidth: true
            padding: 6
            implicitHeight: 44 + 2 * padding

            RowLayout {
                anchors.fill: parent
                spacing: 4

                ToolButton {
                    objectName: "timelineZoomOut"
                    text: qsTr("Show more of the day")
                    display: AbstractButton.IconOnly
                    enabled: timeline.zoom > 0
                    focusPolicy: Qt.TabFocus
                    icon.name: SymbolIcons.iconName("minus.magnifyingglass")
                    icon.color: palette.buttonText
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("%1 (Down); showing: %2").arg(text).arg(timeline.spanName)
                    onClicked: timeline.zoomBy(-1)
                }

                DayTimeline {
                    id: timeline
                    objectName: "dayTimeline"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    viewer: viewer
                    captureColor: palette.windowText
                    matchColor: "#f5a300"
                    currentColor: palette.highlight
                    textColor: palette.windowText

                    MouseArea {
                        anchors.fill: parent
                        preventStealing: true
                        onPressed: mouse => { viewer.scrubTo(timeline.fractionAt(mouse.x)); root.forceActiveFocus() }
                        onPositionChanged: mouse => { if (pressed) viewer.scrubTo(timeline.fractionAt(mouse.x)) }
                        onWheel: wheel => timeline.zoomBy(wheel.angleDelta.y > 0 ? 1 : wheel.angleDelta.y < 0 ? -1 : 0)
                    }
                }

                ToolButton {
                    objectName: "timelineZoomIn"
                    text: qsTr("Show less of the day, closer")
                    display: AbstractButton.IconOnly
                    enabled: timeline.zoom < 2
                    focusPolicy: Qt.TabFocus
                    icon.name: SymbolIcons.iconName("plus.magnifyingglass")
                    icon.color: palette.buttonText
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("%1 (Up); showing: %2").arg(text).arg(timeline.spanName)
                    onClicked: timeline.zoomBy(1)
                }
            }
        }
    }
}
