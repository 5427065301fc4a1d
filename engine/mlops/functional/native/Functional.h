#pragma once

// The layer library's operations on tensors, in one include.
#include "mlops/functional/native/Activations.h"
#include "mlops/functional/native/Conv1d.h"
#include "mlops/functional/native/Conv2d.h"
#include "mlops/functional/native/ConvTranspose1d.h"
#include "mlops/functional/native/ConvValidators.h"
#include "mlops/functional/native/Embedding.h"
#include "mlops/functional/native/LinearOperation.h"
#include "mlops/functional/native/Normalization.h"
#include "mlops/functional/native/Reshaping.h"
#include "mlops/functional/native/Softmax.h"
#include "mlops/functional/native/Validators.h"
