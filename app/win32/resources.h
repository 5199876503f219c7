#pragma once
// Resource numbers of kq-flash.exe (kq-flash.rc).
#define kIconResource 1
#define kPictureResource 2
