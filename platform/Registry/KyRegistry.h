// The registry stand-in.
#pragma once
