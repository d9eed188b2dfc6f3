#pragma once

#include "controllers/SlotController.h"

// Puts a watch slot at a chosen next sort time (or none), as if the slot
// controller had scheduled it so: tests of what a due or a shown time does.
// The program itself has no way to set it; only the controller schedules.
struct SlotControllerTestAccess
{
    static std::optional<QDateTime> &nextSortTime(SlotController &controller, int slot)
    {
        return slot == 1 ? controller.AS1NextSortTime : controller.AS2NextSortTime;
    }
};
