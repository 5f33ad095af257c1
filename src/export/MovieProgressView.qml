import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The export sheet's content: whether the movie is still being made, how far it
// is, and once it exists a way to open it, or why there is none. Owns no state of
// the export.
Item {
    id: sheet

    property real progress: 0
    property bool isShowing: true
    property url url
    // Why the export ended without a movie; empty while it has not failed.
    property string failure
    // The day exported, and where its movie went once there is one.
    property string day
    property string location

    readonly property bool hasUrl: url.toString().length > 0
    readonly property bool hasFailed: !hasUrl && failure.length > 0

    width: 600
    height: 400
    implicitWidth: 600
    implicitHeight: 400

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Label {
            objectName: "titleLabel"
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 24
            font.bold: true
            text: sheet.hasUrl ? "Timelapse Created 🎉" : sheet.hasFailed ? qsTr("Timelapse Not Created") : "Creating Timelapse..."
        }

        Label {
            objectName: "dayLabel"
            Layout.alignment: Qt.AlignHCenter
            visible: text.length > 0
            font.pixelSize: 16
            text: sheet.day
        }

        Label {
            objectName: "failureLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 520
            visible: sheet.hasFailed
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: sheet.failure
        }

        ProgressBar {
            objectName: "progressBar"
            Layout.alignment: Qt.AlignHCenter
            visible: !sheet.hasFailed
            Layout.preferredWidth: 400
            from: 0
            to: 1
            value: sheet.progress
        }

        Label {
            objectName: "locationLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 560
            visible: sheet.hasUrl && text.length > 0
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            text: sheet.location
        }

        Button {
            objectName: "viewMovieButton"
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.hasUrl
            text: "View Movie"
            onClicked: MovieOpener.open(sheet.url)
        }

        Label {
            objectName: "openProblemLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 520
            visible: sheet.hasUrl && text.length > 0
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: MovieOpener.problem
        }
    }

    ToolButton {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        text: qsTr("Close")
        display: AbstractButton.IconOnly
        icon.name: SymbolIcons.iconName("xmark.circle")
        icon.color: "gray"
        onClicked: sheet.isShowing = false
    }
}
