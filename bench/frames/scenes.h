#pragma once
// The scenes of frames_bench, each run in a process of its own. A scene builds its page in
// a real window, drives it one frame at a time and returns its figures, which the process
// prints as one JSON object for the benchmark that started it.

#include <QJsonObject>
#include <QString>

namespace qm::bench {

// `side` is "ours" (controls through the render session) or "baseline" (the same scene
// made directly with Qt Quick); `n` is the scene's size where it has one.
// Returns the figures, or an object with "error" when the scene is unknown.
QJsonObject runScene(const QString& scene, const QString& side, int n);

}  // namespace qm::bench
