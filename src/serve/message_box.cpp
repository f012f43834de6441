#include "serve/message_box.h"

void MessageBox::post(const Str255& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == Room) return;  // the loop is behind: the oldest lines say enough
    lines_[(first_ + count_++) % Room] = line;
}

bool MessageBox::take(Str255& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return false;
    line = lines_[first_];
    first_ = (first_ + 1) % Room;
    --count_;
    return true;
}
