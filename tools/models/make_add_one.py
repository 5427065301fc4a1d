"""Writes a tiny ONNX model: y = x + 1 over a float tensor of shape [1, N]."""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 4
one = numpy_helper.from_array(np.ones((1, n), dtype=np.float32), name="one")
node = helper.make_node("Add", ["x", "one"], ["y"])
graph = helper.make_graph(
    [node], "add_one",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, n])],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, n])],
    initializer=[one])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, out)
