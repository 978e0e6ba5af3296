# The like-for-like reference: a hello-world Qt Quick window in PyQt6 (QML scene,
# same size and content as the client's hello page) that ends as soon as its first
# frame has been drawn.
import os
import sys

from PyQt6.QtCore import QUrl
from PyQt6.QtGui import QGuiApplication
from PyQt6.QtQuick import QQuickView

app = QGuiApplication(sys.argv)
view = QQuickView()
view.setResizeMode(QQuickView.ResizeMode.SizeRootObjectToView)
view.setSource(QUrl.fromLocalFile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "hello.qml")))
view.frameSwapped.connect(lambda: os._exit(0))
view.resize(800, 600)
view.show()
app.exec()
