// The collection room, still a placeholder card, with the stage the menus
// choose for it before they open it.
#pragma once

#include "framework/PlaceholderET.h"

class CollectionRoomET : public PlaceholderET {
public:
    PF_CLASS(CollectionRoomET)
    explicit CollectionRoomET(float interval = 0) : PlaceholderET(interval, "collection_room") {}

    void setCollectionStageNumber(int stage) { stage_ = stage; }
    int collectionStageNumber() const { return stage_; }

private:
    int stage_ = 0;
};
