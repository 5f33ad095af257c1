import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glintmere

// The storage part of the settings (under its own heading there): what the record
// takes, what is left, and how long and how much of it is kept.
ColumnLayout {
    id: section

    required property StorageSettings storage

    spacing: 8

    Component.onCompleted: storage.refresh()

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 4

        Label { text: qsTr("Captures") }
        Label {
            objectName: "capturesSize"
            text: section.storage.measured ? section.storage.formatBytes(section.storage.capturesBytes) : qsTr("Measuring…")
        }
        Label { text: qsTr("Store") }
        Label {
            objectName: "storeSize"
            text: section.storage.measured ? section.storage.formatBytes(section.storage.storeBytes) : qsTr("Measuring…")
        }
        Label { text: qsTr("Free space") }
        Label {
            objectName: "freeSpace"
            text: section.storage.measured ? section.storage.formatBytes(section.storage.freeBytes) : qsTr("Measuring…")
        }
    }

    RowLayout {
        spacing: 8
        CheckBox {
            id: keepLimited
            objectName: "keepLimited"
            text: qsTr("Keep captures for")
            checked: section.storage.keepDays > 0
            onToggled: section.storage.keepDays = checked ? keepDays.value : 0
        }
        SpinBox {
            id: keepDays
            objectName: "keepDays"
            enabled: keepLimited.checked
            from: 1
            to: 36500
            editable: true
            value: section.storage.keepDays > 0 ? section.storage.keepDays : 30
            onValueModified: section.storage.keepDays = value
        }
        Label { text: qsTr("days") }
    }

    RowLayout {
        spacing: 8
        CheckBox {
            id: sizeLimited
            objectName: "sizeLimited"
            text: qsTr("Use at most")
            checked: section.storage.maxGigabytes > 0
            onToggled: section.storage.maxGigabytes = checked ? maxGigabytes.value / maxGigabytes.unitsPerGigabyte : 0
        }
        SpinBox {
            id: maxGigabytes
            objectName: "maxGigabytes"
            // A spin box counts in whole numbers: thousandths of a gigabyte here, as
            // the limit takes decimals ("2.5", "0.005"); the arrows step whole ones.
            readonly property int unitsPerGigabyte: 1000
            enabled: sizeLimited.checked
            from: 1
            to: 100000 * unitsPerGigabyte
            stepSize: unitsPerGigabyte
            editable: true
            value: section.storage.maxGigabytes > 0 ? Math.max(1, Math.round(section.storage.maxGigabytes * unitsPerGigabyte)) : 50 * unitsPerGigabyte
            validator: RegularExpressionValidator { regularExpression: /\s*[0-9]{0,6}([.,][0-9]{0,3})?\s*/ }
            textFromValue: (value, locale) => section.storage.gigabytesText(value / maxGigabytes.unitsPerGigabyte)
            // Text that is no number leaves the limit as it was.
            valueFromText: (text, locale) => {
                const gigabytes = section.storage.gigabytesFromText(text)
                return gigabytes > 0 ? Math.round(gigabytes * maxGigabytes.unitsPerGigabyte) : maxGigabytes.value
            }
            onValueModified: section.storage.maxGigabytes = value / unitsPerGigabyte
        }
        Label { text: qsTr("GB") }
    }

    Label {
        Layout.fillWidth: true
        Layout.maximumWidth: 460
        wrapMode: Text.Wrap
        opacity: 0.75
        text: qsTr("The oldest captures beyond these limits are deleted for good. Capture pauses by itself while the disk is almost full.")
    }

    RowLayout {
        spacing: 8
        CheckBox {
            id: archiveOn
            objectName: "archiveOn"
            text: qsTr("Archive captures older than")
            checked: section.storage.archiveAfterDays >= 0
            onToggled: section.storage.archiveAfterDays = checked ? archiveDays.value : -1
        }
        SpinBox {
            id: archiveDays
            objectName: "archiveAfterDays"
            enabled: archiveOn.checked
            from: 0
            to: 36500
            editable: true
            value: section.storage.archiveAfterDays >= 0 ? section.storage.archiveAfterDays : 7
            onValueModified: section.storage.archiveAfterDays = value
        }
        Label { text: qsTr("days") }
    }

    Label {
        Layout.fillWidth: true
        Layout.maximumWidth: 460
        wrapMode: Text.Wrap
        opacity: 0.75
        text: qsTr("Archived captures are kept as video, in about a sixth of the room, while the computer is otherwise idle. They stay in the list, the search and exports.")
    }
}
