#pragma once
// The shape every small platform service shares: a method handler registered in init and
// removed in dispose, the lifecycle debug lines, and the argument helpers. A subclass
// answers `onMethod`; a synchronous failure is thrown and reaches the backend as
// "Exception: " + message.

#include <QByteArray>

#include <stdexcept>
#include <string>

#include "protocol/debug.h"
#include "services/service.h"

namespace qm {

class MethodService : public RuvoService {
public:
    MethodService(const ControlPtr& control, std::string className, std::string kind)
        : RuvoService(control), className_(std::move(className)), kind_(std::move(kind)) {}

    void init() override {
        auto c = control();
        if (!c) return;
        id_ = c->id();
        debugPrint(className_ + "(" + std::to_string(id_) + ").init");
        // The service outlives no call: the listener goes in dispose, before the service.
        listener_ = c->addInvokeMethodListener([this](const std::string& m, const Value& a, MethodReply r) {
            debugPrint(className_ + "." + m + "(" + shortened(a.toString(), 200) + ")");
            onMethod(m, a.ifMap() ? *a.ifMap() : Map(), std::move(r));
        });
        onStart();
    }
    void update() override {
        debugPrint(className_ + "(" + std::to_string(id_) + ").update");
        onUpdate();
    }
    void dispose() override {
        debugPrint(className_ + "(" + std::to_string(id_) + ").dispose()");
        if (auto c = control(); c && listener_) c->removeInvokeMethodListener(listener_);
        listener_ = 0;
        onStop();
    }

protected:
    virtual void onMethod(const std::string& method, const Map& args, MethodReply reply) = 0;
    virtual void onStart() {}
    virtual void onUpdate() {}
    virtual void onStop() {}

    [[noreturn]] void unknownMethod(const std::string& method) const {
        throw std::runtime_error("Unknown " + kind_ + " method: " + method);
    }
    // The control's "on_<event>" flag: events are only worth a subscription while it is true.
    bool wants(const std::string& event) const {
        auto c = control();
        return c && c->hasEventHandler(event);
    }
    void trigger(const std::string& event, const Value& data) const {
        if (auto c = control()) c->triggerEvent(event, data);
    }
    const std::string& className() const { return className_; }

private:
    std::string className_;
    std::string kind_;
    std::int64_t id_ = 0;
    ListenerId listener_ = 0;
};

// A required argument: absent or null fails the call as an invalid argument.
inline const Value& requiredArg(const Map& args, const char* key) {
    const Value& v = args.get(key);
    if (v.isNull()) throw std::invalid_argument(std::string("Invalid argument (") + key + "): Must not be null");
    return v;
}

// Text form of an argument ("" for null), for arguments taken by their text.
inline std::string textArg(const Value& v) {
    if (v.isNull()) return {};
    if (const std::string* s = v.ifString()) return *s;
    return v.toString();
}

// Bytes sent as a byte array or as a list of integers 0-255; anything else throws `error`.
inline QByteArray bytesArg(const Value& v, const char* error) {
    if (const Bytes* b = v.ifBytes()) return QByteArray(reinterpret_cast<const char*>(b->data()), qsizetype(b->size()));
    const List* l = v.ifList();
    if (!l) throw std::invalid_argument(error);
    QByteArray out;
    out.reserve(qsizetype(l->size()));
    for (const Value& e : *l) {
        const std::int64_t* i = e.ifInt();
        if (!i || *i < 0 || *i > 255) throw std::invalid_argument(error);
        out.append(char(*i));
    }
    return out;
}

}  // namespace qm
