// The console's own pictures, drawn in code: the images of the function
// tree and list, by the console's image numbers, and the toolbar's lock and
// key.
#pragma once

#include <QIcon>

namespace ky {

// The images of the tree and the list, by the console's image numbers.
enum FuncImage {
  fiListGroup = 0,
  fiListFunction = 1,
  fiStartPage = 13,
  fiFavorite = 14,
  fiGroup = 17,
  fiGroupSelected = 18,
  fiFunction = 19,
};
QIcon FuncIcon(int aImage);

// The toolbar's "系统锁定" and "修改密码".
QIcon LockIcon();
QIcon KeyIcon();

} // namespace ky
