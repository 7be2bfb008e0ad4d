import { actions } from "../../data/store";
import { weekdayLabels } from "../../domain/settingsForm";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Select } from "../../kit/Select";

const dayOptions = weekdayLabels.map((d) => (
  <option key={d.value} value={d.value}>
    {d.label}
  </option>
));

export interface MeetingTimeFieldsProps {
  label: string;
  meeting: "midweek" | "weekend";
  day: number;
  time: string;
}

/** The day and time of one meeting, each stored as its own setting. */
export function MeetingTimeFields({ label, meeting, day, time }: MeetingTimeFieldsProps) {
  return (
    <>
      <Field label={label}>
        <Select
          data-testid={`${meeting}-day`}
          value={String(day)}
          onChange={(e) => actions.setSetting(`${meeting}Day`, Number(e.target.value))}
        >
          {dayOptions}
        </Select>
      </Field>
      <Field label="Heure">
        <Input
          type="time"
          data-testid={`${meeting}-time`}
          value={time}
          onChange={(e) => {
            // A cleared field stores nothing and shows the last time again.
            if (e.target.value !== "") actions.setSetting(`${meeting}Time`, e.target.value);
          }}
        />
      </Field>
    </>
  );
}
