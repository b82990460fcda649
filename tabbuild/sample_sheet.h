#pragma once
[[noreturn]] void TabbuildMain();
