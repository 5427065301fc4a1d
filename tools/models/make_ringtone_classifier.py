"""Writes a tiny classifier for the ringtone detector's tests:
y = sigmoid(mean(x)) with x a float tensor [1, n] (n left open) and y of shape [1, 1]."""
import sys

import onnx
from onnx import TensorProto, helper

out = sys.argv[1]
nodes = [
    helper.make_node("ReduceMean", ["x"], ["m"], axes=[1], keepdims=1),
    helper.make_node("Sigmoid", ["m"], ["y"]),
]
graph = helper.make_graph(
    nodes, "ringtone_classifier",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "n"])],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 1])])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, out)
