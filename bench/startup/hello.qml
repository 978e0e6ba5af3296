import QtQuick

Rectangle {
    color: "white"
    Rectangle {
        x: 10; y: 10
        width: label.implicitWidth + 40; height: label.implicitHeight + 40
        color: "#3050c0"
        Text { id: label; x: 20; y: 20; text: "Hello, world!"; font.pixelSize: 28; color: "white" }
    }
}
