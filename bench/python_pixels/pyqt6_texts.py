# The baseline: PyQt6 sets the text of 1,000 Qt Quick Text items from Python and waits
# for the frame that shows them. Prints one line of JSON: milliseconds per round.
#   pyqt6_texts.py COUNT ROUNDS
import json
import sys
import time

from PyQt6.QtCore import QEventLoop, QTimer, QUrl
from PyQt6.QtGui import QGuiApplication
from PyQt6.QtQuick import QQuickView

COUNT = int(sys.argv[1])
ROUNDS = int(sys.argv[2])

QML = b"""
import QtQuick
Flow {
    width: 800
    Repeater { model: %d; Text { text: "0" } }
}
""" % COUNT

app = QGuiApplication(sys.argv)
view = QQuickView()
view.setResizeMode(QQuickView.ResizeMode.SizeRootObjectToView)
component_file = f"/tmp/pyqt6_texts_{COUNT}.qml"
with open(component_file, "wb") as f:
    f.write(QML)
view.setSource(QUrl.fromLocalFile(component_file))
view.resize(800, 600)
view.show()


def next_frame():
    loop = QEventLoop()
    view.frameSwapped.connect(loop.quit)
    QTimer.singleShot(1000, loop.quit)
    view.update()
    loop.exec()
    view.frameSwapped.disconnect(loop.quit)


next_frame()
texts = [i for i in view.rootObject().childItems() if i.metaObject().className() == "QQuickText"]
assert len(texts) == COUNT, len(texts)
times = []
for r in range(1, ROUNDS + 1):
    start = time.perf_counter()
    for i, item in enumerate(texts):
        item.setProperty("text", f"{r}:{i}")
    next_frame()
    times.append((time.perf_counter() - start) * 1000)
print(json.dumps({"texts": times}))
