"""Writes one of the small ONNX models that the ONNX network's tests run.

Usage: make_onnx_fixture.py <out.onnx> <kind>
  scale     y = 2 * x + 1 over a float tensor [1, n] with n left open
  recurrent y = x + h and h_next = 0.5 * h + x, float [1, 4] each (a state fed back)
  types     one Identity per supported element type: in_<type> [n] -> out_<type> [n], n open
  bool      a boolean port (Not), which the network cannot expose
  string    a string port (Identity), which the network cannot expose
  gate N    a classic noise-cancellation network: Output = sigmoid(Input), float [1, N]
            (N a name such as n: the band dimension left open)
  gate_big N MB STEPS  the gate's ports and output, with a table of about MB megabytes of weights
            whose row 0 every run adds, times zero, in each of STEPS steps: a large model that loads
            slowly
  gather_oob N  the gate's ports, Output = Gather(Input) along the bands with one index past
            the end: it loads, and every run fails
  gate_nan N    the same ports, Output = (Input - Input) / (Input - Input): NaN on every run
  gate_inf N    the same ports, Output = 1 / (Input - Input): infinite on every run
  gate_loop N   the same ports, Output = sigmoid of Input through a Loop node "steps" of 20000 steps
  gate_nested_loop N  the same ports, the Loop node "inner" inside an If node's branch
  gate_gain N V  the gate's ports, Output = V * sigmoid(Input): finite gains as large as V
  gate_out N M  Input [1, N] and Output [1, M]: sigmoid of the first M inputs, repeated as needed
  gate_scan N   the gate through a Scan node "steps" over the rows of Input
  gate_sequence_map N  the gate through a SequenceMap node "steps" (opset 17)
  gate_self_call N  Output = the model-local function local.echo(Input), whose body calls itself
            through the node "again" (not a model ONNX Runtime can convert)
  gate_deep_if N D  the gate inside D nested If nodes "if1" (outermost) to "ifD", each in the
            then-branch of the one before (D above the bound: not a model to convert)
  gate_external N  Output = sigmoid(Input) * "scale", an initializer stored as external data in
            "gate_external.bin" (which is not written)
  sequence  a sequence input (SequenceLength), which is no tensor
  sequence_out  a float input [2] made into a sequence output (SequenceConstruct)
  map       a map input (DictVectorizer of the ML domain), which is no tensor
  optional  an optional input (OptionalGetElement), which is no tensor (ONNX format only: the ORT
            format holds no optional ports)
  huge      Identity over a fixed float port [65536, 65536]: more elements than a tensor may hold
  overflow  Identity over a fixed float port whose element count overflows 64 bits
  nonzero   the indices of the non-zero elements of a float [4]: int64 [1, n], n set by the data
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

TYPES = {
    "float16": TensorProto.FLOAT16,
    "float": TensorProto.FLOAT,
    "double": TensorProto.DOUBLE,
    "int8": TensorProto.INT8,
    "int16": TensorProto.INT16,
    "int32": TensorProto.INT32,
    "int64": TensorProto.INT64,
    "uint8": TensorProto.UINT8,
    "uint16": TensorProto.UINT16,
    "uint32": TensorProto.UINT32,
    "uint64": TensorProto.UINT64,
}


def value(name, elem, dims):
    return helper.make_tensor_value_info(name, elem, dims)


def scale():
    two = numpy_helper.from_array(np.array(2.0, dtype=np.float32), name="two")
    one = numpy_helper.from_array(np.array(1.0, dtype=np.float32), name="one")
    nodes = [helper.make_node("Mul", ["x", "two"], ["x2"]), helper.make_node("Add", ["x2", "one"], ["y"])]
    return helper.make_graph(nodes, "scale", [value("x", TensorProto.FLOAT, [1, "n"])],
                             [value("y", TensorProto.FLOAT, [1, "n"])], initializer=[two, one])


def recurrent():
    half = numpy_helper.from_array(np.array(0.5, dtype=np.float32), name="half")
    nodes = [
        helper.make_node("Add", ["x", "h"], ["y"]),
        helper.make_node("Mul", ["h", "half"], ["hh"]),
        helper.make_node("Add", ["hh", "x"], ["h_next"]),
    ]
    io = lambda n: value(n, TensorProto.FLOAT, [1, 4])
    return helper.make_graph(nodes, "recurrent", [io("x"), io("h")], [io("y"), io("h_next")], initializer=[half])


def types():
    nodes = [helper.make_node("Identity", ["in_" + t], ["out_" + t]) for t in TYPES]
    return helper.make_graph(nodes, "types", [value("in_" + t, e, ["n"]) for t, e in TYPES.items()],
                             [value("out_" + t, e, ["n"]) for t, e in TYPES.items()])


def single(op, elem):
    return helper.make_graph([helper.make_node(op, ["a"], ["b"])], op.lower(), [value("a", elem, [2])],
                             [value("b", elem, [2])])


def gate(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    return helper.make_graph([helper.make_node("Sigmoid", ["Input"], ["Output"])], "gate", [io("Input")],
                             [io("Output")])


def gate_big(n, megabytes, steps):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    rows = megabytes * 1024 * 1024 // (4 * n)
    # Varied weights: a table of one value could be stored or folded into less.
    table = np.random.default_rng(1).uniform(-1.0, 1.0, size=(rows, n)).astype(np.float32)
    zero = numpy_helper.from_array(np.array(0.0, dtype=np.float32), name="zero")
    # Row 0, picked through the input so that no optimiser can fold the table away.
    nodes = [
        helper.make_node("Mul", ["Input", "zero"], ["zeros"]),
        helper.make_node("ReduceMax", ["zeros"], ["peak"], keepdims=0),
        helper.make_node("Cast", ["peak"], ["row"], to=TensorProto.INT64),
    ]
    # Each step adds the row times zero again: many nodes to set up make a slow load.
    for i in range(steps):
        source, result = ("Input" if i == 0 else f"sum{i - 1}"), f"sum{i}"
        nodes += [
            helper.make_node("Gather", ["table", "row"], [f"weights{i}"], axis=0),
            helper.make_node("Mul", [f"weights{i}", "zero"], [f"nothing{i}"]),
            helper.make_node("Add", [source, f"nothing{i}"], [result]),
        ]
    nodes.append(helper.make_node("Sigmoid", [f"sum{steps - 1}"], ["Output"]))
    return helper.make_graph(nodes, "gate_big", [io("Input")], [io("Output")],
                             initializer=[numpy_helper.from_array(table, name="table"), zero])


def gather_oob(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    indices = numpy_helper.from_array(np.array([n] + list(range(1, n)), dtype=np.int64), name="indices")
    return helper.make_graph([helper.make_node("Gather", ["Input", "indices"], ["Output"], axis=1)], "gather_oob",
                             [io("Input")], [io("Output")], initializer=[indices])


def gate_nan(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    nodes = [helper.make_node("Sub", ["Input", "Input"], ["zero"]), helper.make_node("Div", ["zero", "zero"], ["Output"])]
    return helper.make_graph(nodes, "gate_nan", [io("Input")], [io("Output")])


def gate_inf(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    one = numpy_helper.from_array(np.array(1.0, dtype=np.float32), name="one")
    nodes = [helper.make_node("Sub", ["Input", "Input"], ["zero"]), helper.make_node("Div", ["one", "zero"], ["Output"])]
    return helper.make_graph(nodes, "gate_inf", [io("Input")], [io("Output")], initializer=[one])


def loop_node(name, n, source, result):
    """A Loop of 20000 steps that adds zero to `source` each step."""
    body = helper.make_graph(
        [helper.make_node("Identity", ["cond_in"], ["cond_out"]), helper.make_node("Add", ["v_in", "zero"], ["v_out"])],
        name + "_body",
        [value("iter", TensorProto.INT64, []), value("cond_in", TensorProto.BOOL, []),
         value("v_in", TensorProto.FLOAT, [1, n])],
        [value("cond_out", TensorProto.BOOL, []), value("v_out", TensorProto.FLOAT, [1, n])],
        initializer=[numpy_helper.from_array(np.array(0.0, dtype=np.float32), name="zero")])
    return helper.make_node("Loop", ["trips", "go", source], [result], name=name, body=body)


def loop_constants():
    return [numpy_helper.from_array(np.array(20000, dtype=np.int64), name="trips"),
            numpy_helper.from_array(np.array(True), name="go")]


def gate_loop(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    nodes = [loop_node("steps", n, "Input", "looped"), helper.make_node("Sigmoid", ["looped"], ["Output"])]
    return helper.make_graph(nodes, "gate_loop", [io("Input")], [io("Output")], initializer=loop_constants())


def gate_nested_loop(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    then_branch = helper.make_graph([loop_node("inner", n, "Input", "inner_out")], "then", [],
                                    [io("inner_out")])
    else_branch = helper.make_graph([helper.make_node("Identity", ["Input"], ["same"])], "else", [], [io("same")])
    floor = numpy_helper.from_array(np.array(-1e30, dtype=np.float32), name="floor")
    nodes = [
        helper.make_node("ReduceMax", ["Input"], ["peak"], keepdims=0),
        helper.make_node("Greater", ["peak", "floor"], ["any"]),
        helper.make_node("If", ["any"], ["chosen"], then_branch=then_branch, else_branch=else_branch),
        helper.make_node("Sigmoid", ["chosen"], ["Output"]),
    ]
    return helper.make_graph(nodes, "gate_nested_loop", [io("Input")], [io("Output")],
                             initializer=loop_constants() + [floor])


def gate_gain(n, gain):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    g = numpy_helper.from_array(np.array(gain, dtype=np.float32), name="gain")
    nodes = [helper.make_node("Sigmoid", ["Input"], ["s"]), helper.make_node("Mul", ["s", "gain"], ["Output"])]
    return helper.make_graph(nodes, "gate_gain", [io("Input")], [io("Output")], initializer=[g])


def gate_out(n, m):
    indices = numpy_helper.from_array(np.array([i % n for i in range(m)], dtype=np.int64), name="indices")
    nodes = [helper.make_node("Gather", ["Input", "indices"], ["picked"], axis=1),
             helper.make_node("Sigmoid", ["picked"], ["Output"])]
    return helper.make_graph(nodes, "gate_out", [value("Input", TensorProto.FLOAT, [1, n])],
                             [value("Output", TensorProto.FLOAT, [1, m])], initializer=[indices])


def gate_scan(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    body = helper.make_graph([helper.make_node("Sigmoid", ["row_in"], ["row_out"])], "steps_body",
                             [value("row_in", TensorProto.FLOAT, [n])], [value("row_out", TensorProto.FLOAT, [n])])
    node = helper.make_node("Scan", ["Input"], ["Output"], name="steps", body=body, num_scan_inputs=1)
    return helper.make_graph([node], "gate_scan", [io("Input")], [io("Output")])


def gate_sequence_map(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    body = helper.make_graph([helper.make_node("Sigmoid", ["t_in"], ["t_out"])], "steps_body",
                             [value("t_in", TensorProto.FLOAT, [1, n])], [value("t_out", TensorProto.FLOAT, [1, n])])
    zero = numpy_helper.from_array(np.array(0, dtype=np.int64), name="zero")
    nodes = [helper.make_node("SequenceConstruct", ["Input"], ["seq"]),
             helper.make_node("SequenceMap", ["seq"], ["mapped"], name="steps", body=body),
             helper.make_node("SequenceAt", ["mapped", "zero"], ["Output"])]
    return helper.make_graph(nodes, "gate_sequence_map", [io("Input")], [io("Output")], initializer=[zero])


def gate_self_call(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    return helper.make_graph([helper.make_node("echo", ["Input"], ["Output"], name="call", domain="local")],
                             "gate_self_call", [io("Input")], [io("Output")])


def self_calling_function():
    return helper.make_function("local", "echo", ["x"], ["y"],
                                [helper.make_node("echo", ["x"], ["y"], name="again", domain="local")],
                                [helper.make_opsetid("", 13), helper.make_opsetid("local", 1)])


def gate_deep_if(n, depth):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    inner = helper.make_graph([helper.make_node("Sigmoid", ["Input"], ["level%d" % depth])], "leaf", [],
                              [io("level%d" % depth)])
    for level in range(depth, 0, -1):
        other = helper.make_graph([helper.make_node("Identity", ["Input"], ["other%d" % level])], "else%d" % level, [],
                                  [io("other%d" % level)])
        node = helper.make_node("If", ["any"], ["level%d" % (level - 1)], name="if%d" % level, then_branch=inner,
                                else_branch=other)
        if level == 1:
            break
        inner = helper.make_graph([node], "then%d" % level, [], [io("level%d" % (level - 1))])
    floor = numpy_helper.from_array(np.array(-1e30, dtype=np.float32), name="floor")
    nodes = [helper.make_node("ReduceMax", ["Input"], ["peak"], keepdims=0),
             helper.make_node("Greater", ["peak", "floor"], ["any"]), node,
             helper.make_node("Identity", ["level0"], ["Output"])]
    return helper.make_graph(nodes, "gate_deep_if", [io("Input")], [io("Output")], initializer=[floor])


def gate_external(n):
    io = lambda name: value(name, TensorProto.FLOAT, [1, n])
    scale = numpy_helper.from_array(np.array(1.0, dtype=np.float32), name="scale")
    scale.ClearField("raw_data")
    scale.data_location = TensorProto.EXTERNAL
    for key, val in (("location", "gate_external.bin"), ("offset", "0"), ("length", "4")):
        entry = scale.external_data.add()
        entry.key, entry.value = key, val
    nodes = [helper.make_node("Sigmoid", ["Input"], ["s"]), helper.make_node("Mul", ["s", "scale"], ["Output"])]
    return helper.make_graph(nodes, "gate_external", [io("Input")], [io("Output")], initializer=[scale])


def sequence():
    seq = helper.make_tensor_sequence_value_info("s", TensorProto.FLOAT, [2])
    return helper.make_graph([helper.make_node("SequenceLength", ["s"], ["n"])], "sequence", [seq],
                             [value("n", TensorProto.INT64, [])])


def sequence_out():
    seq = helper.make_tensor_sequence_value_info("s", TensorProto.FLOAT, [2])
    return helper.make_graph([helper.make_node("SequenceConstruct", ["a"], ["s"])], "sequence_out",
                             [value("a", TensorProto.FLOAT, [2])], [seq])


def map_input():
    m = onnx.ValueInfoProto(name="m")
    m.type.map_type.key_type = TensorProto.INT64
    m.type.map_type.value_type.tensor_type.elem_type = TensorProto.FLOAT
    node = helper.make_node("DictVectorizer", ["m"], ["v"], domain="ai.onnx.ml", int64_vocabulary=[0, 1])
    return helper.make_graph([node], "map", [m], [value("v", TensorProto.FLOAT, [1, 2])])


def optional():
    o = helper.make_value_info("o", helper.make_optional_type_proto(helper.make_tensor_type_proto(TensorProto.FLOAT,
                                                                                                  [2])))
    return helper.make_graph([helper.make_node("OptionalGetElement", ["o"], ["t"])], "optional", [o],
                             [value("t", TensorProto.FLOAT, [2])])


def identity(name, dims):
    return lambda: helper.make_graph([helper.make_node("Identity", ["x"], ["y"])], name,
                                     [value("x", TensorProto.FLOAT, dims)], [value("y", TensorProto.FLOAT, dims)])


def nonzero():
    return helper.make_graph([helper.make_node("NonZero", ["x"], ["i"])], "nonzero",
                             [value("x", TensorProto.FLOAT, [4])], [value("i", TensorProto.INT64, [1, "n"])])


KINDS = {
    "scale": scale,
    "recurrent": recurrent,
    "types": types,
    "bool": lambda: single("Not", TensorProto.BOOL),
    "string": lambda: single("Identity", TensorProto.STRING),
    "sequence": sequence,
    "sequence_out": sequence_out,
    "map": map_input,
    "optional": optional,
    "huge": identity("huge", [65536, 65536]),
    "overflow": identity("overflow", [1 << 31, 1 << 31, 1 << 31]),
    "nonzero": nonzero,
}

# Opset 15 brings the optional type; the ML domain serves the map input.
OPSETS = {"optional": [helper.make_opsetid("", 15)],
          "map": [helper.make_opsetid("", 13), helper.make_opsetid("ai.onnx.ml", 1)]}

GATES = {"gate": gate, "gate_nan": gate_nan, "gate_inf": gate_inf, "gate_loop": gate_loop,
         "gate_nested_loop": gate_nested_loop, "gather_oob": gather_oob, "gate_scan": gate_scan,
         "gate_sequence_map": gate_sequence_map, "gate_self_call": gate_self_call, "gate_external": gate_external}
# Gates with further arguments, numbers.
GATES_WITH_ARGUMENT = {"gate_gain": lambda n, v: gate_gain(n, float(v)), "gate_out": lambda n, m: gate_out(n, int(m)),
                       "gate_deep_if": lambda n, d: gate_deep_if(n, int(d)),
                       "gate_big": lambda n, mb, steps: gate_big(n, int(mb), int(steps))}
OPSETS["gate_sequence_map"] = [helper.make_opsetid("", 17)]
OPSETS["gate_self_call"] = [helper.make_opsetid("", 13), helper.make_opsetid("local", 1)]
# Models the checker refuses or would follow without end: written as they are.
UNCHECKED = {"gate_self_call", "gate_external"}

out, kind = sys.argv[1], sys.argv[2]
# A gate's size may be a name, which leaves the band dimension open.
size = lambda text: int(text) if text.isdigit() else text
if kind in GATES_WITH_ARGUMENT:
    graph = GATES_WITH_ARGUMENT[kind](int(sys.argv[3]), *sys.argv[4:])
elif kind in GATES:
    graph = GATES[kind](size(sys.argv[3]))
else:
    graph = KINDS[kind]()
model = helper.make_model(graph, opset_imports=OPSETS.get(kind, [helper.make_opsetid("", 13)]))
model.ir_version = 8
if kind == "gate_self_call":
    model.functions.append(self_calling_function())
if kind not in UNCHECKED:
    onnx.checker.check_model(model)
onnx.save(model, out)
