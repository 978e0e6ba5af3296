#pragma once
// A flow of children into runs along one axis ("wrap" on rows and columns).

#include "render/box_item.h"

namespace qm {

struct WrapParams {
    Axis axis = Axis::Horizontal;  // the direction items flow within a run
    double spacing = 10.0;
    double runSpacing = 10.0;
    MainAxisAlignment alignment = MainAxisAlignment::Start;
    CrossAxisAlignment crossAlignment = CrossAxisAlignment::Start;
    MainAxisAlignment runAlignment = MainAxisAlignment::Start;
    bool operator==(const WrapParams&) const = default;
};

class WrapItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setParams(const WrapParams& p);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    WrapParams params_;
};

}  // namespace qm
