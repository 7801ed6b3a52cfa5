// Placeholder of the application object (being written).
#pragma once
namespace threads {
bool IsMainThread();
}
