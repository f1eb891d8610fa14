import QtQuick
import QtQuick.Controls
import Tavrix.Screens

// One line of input, 48 high, on a light blue-grey fill with a 1-wide border
// that turns green while focused. Hidden input shows "•" and takes no
// suggestions; `numeric` asks for the digit keyboard.
Rectangle {
    id: box

    property alias text: field.text
    property string hint
    property bool hidden: false
    property bool numeric: false
    property alias field: field

    width: parent ? parent.width : 0
    height: 48
    radius: Theme.radiusField
    color: Theme.inputBackground
    border.width: 1
    border.color: field.activeFocus ? Theme.green : Theme.inputBorder

    TextField {
        id: field

        objectName: box.objectName + ".field"
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        background: null
        placeholderText: box.hint
        placeholderTextColor: Theme.mutedText
        color: Theme.text
        font.pixelSize: Theme.fontLabel
        verticalAlignment: TextInput.AlignVCenter
        echoMode: box.hidden ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: (box.hidden ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase : Qt.ImhNone) | (box.numeric ? Qt.ImhDigitsOnly : Qt.ImhNone)
    }
}
