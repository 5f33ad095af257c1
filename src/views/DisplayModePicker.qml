import QtQuick
import QtQuick.Controls
import Glintmere

// Segmented control choosing how the record is browsed.
Row {
    id: picker

    property int mode: ViewMode.Seconds
    signal chosen(int mode)

    Accessible.name: qsTr("Display Mode")
    spacing: 0

    Repeater {
        model: [
            { mode: ViewMode.Seconds, title: "Seconds", symbol: "photo" },
            { mode: ViewMode.Compact, title: "Compact", symbol: "square.grid.3x3" },
            { mode: ViewMode.Days, title: "Days", symbol: "tablecells" }
        ]
        delegate: Button {
            required property var modelData
            objectName: "segment" + modelData.title
            text: modelData.title
            icon.name: SymbolIcons.iconName(modelData.symbol)
            // Symbolic icons are drawn in the label's colour, so they follow the palette.
            icon.color: palette.buttonText
            // Not checkable: the selection follows `mode`, whoever changes it.
            checked: picker.mode === modelData.mode
            // A pressed-in segment alone barely shows on a dark palette; the
            // highlight outline marks the chosen one on either.
            highlighted: checked
            onClicked: picker.chosen(modelData.mode)
        }
    }
}
