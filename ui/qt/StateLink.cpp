#include "ui/qt/StateLink.h"

#include <QObject>

#include <memory>

namespace vl {

namespace {

// Held only by the observer: it dies with the subscription, whether the
// widget ends it or the state's own destruction does.
struct TSubscriptionLife {
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
    ~TSubscriptionLife() { *Alive = false; }
};

} // namespace

void ObserveWhileBothLive(QObject *AObject, TControlState &AState, TStateObserver AObserver)
{
    auto life = std::make_shared<TSubscriptionLife>();
    std::shared_ptr<bool> alive = life->Alive;
    const int id = AState.Subscribe([life, observer = std::move(AObserver)](TControlState &ASender,
                                                                            TStateAspect AAspect) {
        observer(ASender, AAspect);
    });
    TControlState *state = &AState;
    QObject::connect(AObject, &QObject::destroyed, [state, id, alive] {
        if (*alive)
            state->Unsubscribe(id);
    });
}

} // namespace vl
