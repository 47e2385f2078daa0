#include "client/app/handover.h"

namespace disk {

HandOver ForwardSaveRequest(int, CommandVerbs::SaveMode) { return HandOver::NoClient; }

HandOver ChangeFavourite(int, CommandVerbs::FavouriteMode) { return HandOver::NoClient; }

HandOver UploadHabits() { return HandOver::NoClient; }

}  // namespace disk
