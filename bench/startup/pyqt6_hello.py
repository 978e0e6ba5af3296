# The reference: a hello-world window in PyQt6 that ends as soon as its first frame
# has been painted.
import os
import sys

from PyQt6.QtCore import QTimer
from PyQt6.QtWidgets import QApplication, QLabel


class Hello(QLabel):
    def paintEvent(self, event):
        super().paintEvent(event)
        QTimer.singleShot(0, lambda: os._exit(0))


app = QApplication(sys.argv)
window = Hello("Hello, world!")
window.resize(800, 600)
window.show()
app.exec()
